// Opening a shared library at run time, for the libraries only some commands
// call: a process that never needs one never maps it, nor what it pulls in.
// The name is a soname fixed by the build; only the system loader's own search
// decides which file it names.
//
//   static CurlLibrary table;
//   return SharedLibrary::load_table("libcurl.so.4", table, [](SharedLibrary& library, CurlLibrary& t) {
//     library.resolve("curl_easy_init", t.easy_init);
//   });
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace quorvel::core {

class SharedLibrary {
 public:
  // dlopen with RTLD_NOW | RTLD_LOCAL; the error reads
  // "failed to load {soname}: {what the loader said}".
  static Result<SharedLibrary, std::string> open(const char* soname);

  // Looks `name` up into `slot` (null when the library has no such function).
  template <class Function>
  void resolve(const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(lookup(name));
  }

  // Ok when every resolve found its function. Otherwise the library is closed
  // and the error names the first one missing, in open's wording.
  Status<std::string> complete();

  // Opens `soname` and fills `table` through `resolve_all(library, table)`,
  // which resolves each of its functions: the table, or open's or complete's
  // error. Each library's accessor calls it once, from a function-local static.
  template <class Table, class ResolveAll>
  static Result<const Table*, std::string> load_table(const char* soname, Table& table,
                                                      const ResolveAll& resolve_all) {
    auto library = open(soname);
    if (!library) return fail(std::move(library).error());
    resolve_all(*library, table);
    if (auto complete = library->complete(); !complete) return fail(std::move(complete).error());
    return &table;
  }

 private:
  SharedLibrary(const char* soname, void* handle) : soname_(soname), handle_(handle) {}
  void* lookup(const char* name);

  const char* soname_;
  void* handle_;
  std::optional<std::string> missing_;  // the loader's words for the first failed lookup
};

}  // namespace quorvel::core
