#include "core/internal/crypto_library.h"

#include "core/shared_library.h"

namespace quorvel::core::internal {

namespace {

// The soname of the libcrypto the build compiled against, read from the
// library file itself at configure time. Only the system loader's own search
// decides which file it names.
constexpr const char* kSoname = QUORVEL_CRYPTO_SONAME;

Result<const CryptoLibrary*, std::string> load() {
  static CryptoLibrary library;
  return SharedLibrary::load_table(kSoname, library, [](SharedLibrary& handle, CryptoLibrary& table) {
    handle.resolve("EVP_MD_CTX_new", table.md_ctx_new);
    handle.resolve("EVP_MD_CTX_free", table.md_ctx_free);
    handle.resolve("EVP_DigestInit_ex", table.digest_init_ex);
    handle.resolve("EVP_DigestUpdate", table.digest_update);
    handle.resolve("EVP_DigestFinal_ex", table.digest_final_ex);
    handle.resolve("EVP_sha256", table.sha256);
  });
}

}  // namespace

Result<const CryptoLibrary*, std::string> crypto_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const Result<const CryptoLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::core::internal
