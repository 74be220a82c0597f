#include "net/internal/curl_library.h"

#include <fmt/format.h>

#include "core/shared_library.h"

namespace quorvel::net::internal {

namespace {

// The soname of the libcurl the build compiled against, read from the library
// file itself at configure time. Only the system loader's own search decides
// which file it names.
constexpr const char* kSoname = QUORVEL_CURL_SONAME;

core::Result<const CurlLibrary*, std::string> load() {
  static CurlLibrary library;
  decltype(&curl_global_init) global_init = nullptr;
  const auto loaded = core::SharedLibrary::load_table(
      kSoname, library, [&](core::SharedLibrary& handle, CurlLibrary& table) {
        handle.resolve("curl_global_init", global_init);
        handle.resolve("curl_easy_init", table.easy_init);
        handle.resolve("curl_easy_cleanup", table.easy_cleanup);
        handle.resolve("curl_easy_setopt", table.easy_setopt);
        handle.resolve("curl_easy_getinfo", table.easy_getinfo);
        handle.resolve("curl_easy_perform", table.easy_perform);
        handle.resolve("curl_easy_strerror", table.easy_strerror);
        handle.resolve("curl_slist_append", table.slist_append);
        handle.resolve("curl_slist_free_all", table.slist_free_all);
        handle.resolve("curl_url", table.url);
        handle.resolve("curl_url_cleanup", table.url_cleanup);
        handle.resolve("curl_url_set", table.url_set);
        handle.resolve("curl_url_get", table.url_get);
        handle.resolve("curl_free", table.free);
      });
  if (!loaded) return loaded;
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return core::fail(fmt::format("failed to initialise {}: {}", kSoname, library.easy_strerror(code)));
  }
  return loaded;
}

}  // namespace

core::Result<const CurlLibrary*, std::string> curl_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const CurlLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::net::internal
