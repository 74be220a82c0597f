#include "core/sha256.h"

#include <openssl/evp.h>

#include <array>

#include "core/fatal.h"
#include "core/internal/crypto_library.h"

namespace quorvel::core {

namespace {

// Only called once start() has loaded the library.
const internal::CryptoLibrary& loaded() { return **internal::crypto_library(); }

}  // namespace

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const { loaded().md_ctx_free(context); }

Result<Sha256, std::string> Sha256::start() {
  auto library = internal::crypto_library();
  if (!library) return fail(std::move(library).error());
  const internal::CryptoLibrary& crypto = **library;
  Sha256 sha(crypto.md_ctx_new());
  // Once the library is loaded these fail only when it cannot allocate or
  // lacks SHA-256, neither of which the program can work around.
  if (!sha.context_ || crypto.digest_init_ex(sha.context_.get(), crypto.sha256(), nullptr) != 1) {
    fatal("SHA-256 digest failed");
  }
  return sha;
}

void Sha256::update(std::string_view bytes) {
  if (loaded().digest_update(context_.get(), bytes.data(), bytes.size()) != 1) fatal("SHA-256 digest failed");
}

std::string Sha256::hex() && {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (loaded().digest_final_ex(context_.get(), digest.data(), &length) != 1 || length != 32) {
    fatal("SHA-256 digest failed");
  }
  context_.reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

Result<std::string, std::string> sha256_hex(std::string_view bytes) {
  auto sha = Sha256::start();
  if (!sha) return fail(std::move(sha).error());
  sha->update(bytes);
  return std::move(*sha).hex();
}

}  // namespace quorvel::core
