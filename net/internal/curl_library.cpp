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
  auto handle = core::SharedLibrary::open(kSoname);
  if (!handle) return core::fail(std::move(handle).error());
  static CurlLibrary library;
  decltype(&curl_global_init) global_init = nullptr;
  handle->resolve("curl_global_init", global_init);
  handle->resolve("curl_easy_init", library.easy_init);
  handle->resolve("curl_easy_cleanup", library.easy_cleanup);
  handle->resolve("curl_easy_setopt", library.easy_setopt);
  handle->resolve("curl_easy_getinfo", library.easy_getinfo);
  handle->resolve("curl_easy_perform", library.easy_perform);
  handle->resolve("curl_easy_strerror", library.easy_strerror);
  handle->resolve("curl_slist_append", library.slist_append);
  handle->resolve("curl_slist_free_all", library.slist_free_all);
  handle->resolve("curl_url", library.url);
  handle->resolve("curl_url_cleanup", library.url_cleanup);
  handle->resolve("curl_url_set", library.url_set);
  handle->resolve("curl_url_get", library.url_get);
  handle->resolve("curl_free", library.free);
  if (auto complete = handle->complete(); !complete) return core::fail(std::move(complete).error());
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return core::fail(fmt::format("failed to initialise {}: {}", kSoname, library.easy_strerror(code)));
  }
  return &library;
}

}  // namespace

core::Result<const CurlLibrary*, std::string> curl_library() {
  // A function-local static: initialised once, and other threads wait for it.
  static const core::Result<const CurlLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quorvel::net::internal
