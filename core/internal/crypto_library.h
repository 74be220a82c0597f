// libcrypto (OpenSSL), opened with dlopen the first time a digest is needed.
// Only the judge and the downloads hash anything, and mapping and relocating
// libcrypto costs every process about a millisecond, so the binary does not
// link it. The header still gives the types and constants; every call goes
// through the table, which holds each function as the library exports it.
//
//   auto crypto = crypto_library();
//   if (!crypto) return fail(crypto.error());
//   EVP_MD_CTX* context = (*crypto)->md_ctx_new();
#pragma once

#include <openssl/evp.h>

#include <string>

#include "core/result.h"

namespace quorvel::core::internal {

// Named after the exported function without its "EVP_" prefix.
struct CryptoLibrary {
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init_ex = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final_ex = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
};

// The library, loaded once per process on the first call from any thread; it
// stays loaded until the process ends. A failure is kept too and is the text
// to show, such as "failed to load libcrypto.so.3: <why>".
Result<const CryptoLibrary*, std::string> crypto_library();

}  // namespace quorvel::core::internal
