#include "net/internal/curl_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace quorvel::net::internal {

namespace {

// The soname of the libcurl the build compiled against, read from the library
// file itself at configure time. Only the system loader's own search decides
// which file it names.
constexpr const char* kSoname = QUORVEL_CURL_SONAME;

std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

template <class Function>
bool resolve(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

core::Result<const CurlLibrary*, std::string> load() {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return core::fail(fmt::format("failed to load {}: {}", kSoname, loader_error()));
  static CurlLibrary library;
  decltype(&curl_global_init) global_init = nullptr;
  const bool complete = resolve(handle, "curl_global_init", global_init) &&
                        resolve(handle, "curl_easy_init", library.easy_init) &&
                        resolve(handle, "curl_easy_cleanup", library.easy_cleanup) &&
                        resolve(handle, "curl_easy_setopt", library.easy_setopt) &&
                        resolve(handle, "curl_easy_getinfo", library.easy_getinfo) &&
                        resolve(handle, "curl_easy_perform", library.easy_perform) &&
                        resolve(handle, "curl_easy_strerror", library.easy_strerror) &&
                        resolve(handle, "curl_slist_append", library.slist_append) &&
                        resolve(handle, "curl_slist_free_all", library.slist_free_all) &&
                        resolve(handle, "curl_url", library.url) &&
                        resolve(handle, "curl_url_cleanup", library.url_cleanup) &&
                        resolve(handle, "curl_url_set", library.url_set) &&
                        resolve(handle, "curl_url_get", library.url_get) &&
                        resolve(handle, "curl_free", library.free);
  if (!complete) {
    std::string why = loader_error();
    dlclose(handle);
    return core::fail(fmt::format("failed to load {}: {}", kSoname, why));
  }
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
