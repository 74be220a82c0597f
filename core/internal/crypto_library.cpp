#include "core/internal/crypto_library.h"

#include "core/shared_library.h"

namespace quorvel::core::internal {

namespace {

// The soname of the libcrypto the build compiled against, read from the
// library file itself at configure time. Only the system loader's own search
// decides which file it names.
constexpr const char* kSoname = QUORVEL_CRYPTO_SONAME;

Result<const CryptoLibrary*, std::string> load() {
  auto handle = SharedLibrary::open(kSoname);
  if (!handle) return fail(std::move(handle).error());
  static CryptoLibrary library;
  handle->resolve("EVP_MD_CTX_new", library.md_ctx_new);
  handle->resolve("EVP_MD_CTX_free", library.md_ctx_free);
  handle->resolve("EVP_DigestInit_ex", library.digest_init_ex);
  handle->resolve("EVP_DigestUpdate", library.digest_update);
  handle->resolve("EVP_DigestFinal_ex", library.digest_final_ex);
  handle->resolve("EVP_sha256", library.sha256);
  if (auto complete = handle->complete(); !complete) return fail(std::move(complete).error());
  return &library;
}

}  // namespace

Result<const CryptoLibrary*, std::string> crypto_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const Result<const CryptoLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::core::internal
