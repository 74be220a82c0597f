/*
 * Works out which credential a model still lacks and where the judge's cache belongs.
 * missing_credential picks a list of keys by the specification's prefix and tests them in order
 * through credential_value, so both the environment and the stored file count. judge_cache_dir
 * builds its path from the first usable of three base folders.
 */
#include "config/judge_paths.h"

#include <array>
#include <span>

#include "config/credentials.h"
#include "config/internal/file_io.h"

namespace quorvel::config {

std::optional<std::string> missing_credential(std::string_view model_spec) {
  static constexpr std::array<std::string_view, 1> kAnthropic = {"ANTHROPIC_API_KEY"};
  static constexpr std::array<std::string_view, 2> kFoundry = {"AZURE_FOUNDRY_ENDPOINT", "AZURE_FOUNDRY_API_KEY"};
  // Views one of the static arrays above; any other prefix leaves it empty, so the loop is skipped
  // and nothing is missing.
  std::span<const std::string_view> needed;
  if (model_spec.starts_with("anthropic:")) needed = kAnthropic;
  else if (model_spec.starts_with("foundry:")) needed = kFoundry;
  for (std::string_view key : needed) {
    if (!credential_value(key)) return std::string(key);
  }
  return std::nullopt;
}

namespace {

// An empty or relative home would put the cache, which quotes the documents
// judged, inside whatever folder the lint runs in.
std::optional<std::filesystem::path> home_folder(const char* variable) {
  auto value = internal::env_value(variable);
  if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

core::Result<std::filesystem::path> judge_cache_dir() {
  namespace fs = std::filesystem;
  std::optional<fs::path> base;
  // An empty path is not absolute, so this one test also rejects a variable that is set but empty.
  if (auto xdg = internal::env_value("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    base = fs::path(*xdg);
  } else if (auto home = home_folder("HOME")) {
    base = *home / ".cache";
  } else if (auto profile = home_folder("USERPROFILE")) {
    base = *profile / ".cache";
  } else {
    return core::fail_message("cannot locate a cache directory (no HOME set)");
  }
  return *base / "quorvel" / "judge";
}

}  // namespace quorvel::config
