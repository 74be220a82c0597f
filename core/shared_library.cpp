/*
 * Opens a library with dlopen and looks up functions in it, holding back lookup failures until
 * complete() reports them.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace quorvel::core {

namespace {

std::string loader_error() {
  // dlerror clears its message once read, so read it once per failure, before another dl call.
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

Result<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(fmt::format("failed to load {}: {}", soname, loader_error()));
  return SharedLibrary(soname, handle);
}

void* SharedLibrary::lookup(const char* name) {
  void* address = dlsym(handle_, name);
  if (address == nullptr && !missing_) missing_ = loader_error();
  return address;
}

Status<std::string> SharedLibrary::complete() {
  if (!missing_) return Ok{};
  // Addresses already resolved dangle from here; on success the handle stays open, keeping them
  // valid.
  dlclose(handle_);
  handle_ = nullptr;
  return fail(fmt::format("failed to load {}: {}", soname_, *missing_));
}

}  // namespace quorvel::core
