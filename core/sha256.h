// SHA-256 digests written as text, for keys that must be stable across runs
// and machines (the judge chunk digest, the judge answer cache key) and for
// checking downloads. The library that computes them is loaded at the first
// digest; when it cannot be, every digest fails with the loader's words.
//
//   sha256_hex("abc");  // "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
//
//   auto sha = Sha256::start();
//   if (!sha) return fail(sha.error());
//   sha->update(first);
//   sha->update(second);
//   std::string digest = std::move(*sha).hex();
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

// OpenSSL's digest context; only core/sha256.cpp sees its definition.
struct evp_md_ctx_st;

namespace quorvel::core {

// A digest fed in pieces: the same as sha256_hex of the pieces joined.
class Sha256 {
 public:
  // Fails with "failed to load libcrypto.so.3: {why}" when the library cannot
  // be loaded.
  static Result<Sha256, std::string> start();

  void update(std::string_view bytes);

  // The digest of everything given to update, as 64 lower-case hexadecimal
  // characters; the digest is used up.
  std::string hex() &&;

 private:
  struct FreeContext {
    void operator()(evp_md_ctx_st* context) const;
  };
  explicit Sha256(evp_md_ctx_st* context) : context_(context) {}

  std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

// The digest of `bytes` as 64 lower-case hexadecimal characters, most
// significant nibble first. Fails as Sha256::start does.
Result<std::string, std::string> sha256_hex(std::string_view bytes);

}  // namespace quorvel::core
