// libcurl, opened with dlopen the first time a request needs it. libcurl maps
// dozens of libraries of its own (TLS, Kerberos, LDAP, ...), and a lint never
// sends a request, so the binary does not link it and pays nothing for it
// until then. The header still gives the types and constants; every call goes
// through the table, which holds each function as the library exports it.
//
//   auto curl = curl_library();
//   if (!curl) return fail(HttpError{"transport", curl.error()});
//   CURL* handle = (*curl)->easy_init();
#pragma once

#include <curl/curl.h>

#include <string>

#include "core/result.h"

namespace quorvel::net::internal {

// Named after the exported function without its "curl_" prefix. The header
// turns a call written as curl_easy_setopt(...) into a macro; these names keep
// every call on the table.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_free) free = nullptr;
};

// The library, loaded and passed to curl_global_init once per process, on the
// first call from any thread; it stays loaded until the process ends. A
// failure is kept too and is the text to show, such as
// "failed to load libcurl.so.4: <why>".
core::Result<const CurlLibrary*, std::string> curl_library();

}  // namespace quorvel::net::internal
