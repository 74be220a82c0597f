/*
 * Builds the hub settings from environment variables, with a token file as fallback for the token.
 * The Hugging Face home folder is worked out first, because both the default cache folder and the
 * token file are derived from it. An unusable endpoint or the lack of any cache folder is an
 * error; a missing token is not.
 */
#include "judge/hub_settings.h"

#include <cstdlib>
#include <string_view>

#include "core/file_io.h"

namespace quorvel::judge {

namespace {

// A variable set to nothing counts as unset, so the next fallback applies.
std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Ignores ASCII case; any other word, such as "enabled", counts as false.
bool is_true(std::string value) {
  for (char& c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return value == "1" || value == "on" || value == "yes" || value == "true";
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> stored_token(const std::optional<std::filesystem::path>& hf_home) {
  if (!hf_home) return std::nullopt;
  auto text = core::read_file(*hf_home / "token", {.max_bytes = 64 * 1024, .regular_only = true});
  if (!text) return std::nullopt;
  std::string_view line = *text;
  // Only the first line counts; find gives npos when there is no line end, and substr then keeps
  // the whole text.
  line = line.substr(0, line.find('\n'));
  line = trim(line);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

}  // namespace

core::Result<HubSettings, std::string> hub_settings_from_environment() {
  HubSettings settings;
  if (auto endpoint = non_empty_env("HF_ENDPOINT")) {
    while (endpoint->ends_with('/')) endpoint->pop_back();
    if (!endpoint->starts_with("https://") && !endpoint->starts_with("http://")) {
      return core::fail("HF_ENDPOINT must be an http or https URL");
    }
    settings.endpoint = std::move(*endpoint);
  }

  std::optional<std::filesystem::path> hf_home;
  if (auto home = non_empty_env("HF_HOME")) {
    hf_home = *home;
  } else if (auto xdg = non_empty_env("XDG_CACHE_HOME")) {
    hf_home = std::filesystem::path(*xdg) / "huggingface";
  } else if (auto user_home = non_empty_env("HOME")) {
    hf_home = std::filesystem::path(*user_home) / ".cache" / "huggingface";
  }
  // HF_HUB_CACHE moves only the cache; the token file is still looked for in hf_home.
  if (auto cache = non_empty_env("HF_HUB_CACHE")) {
    settings.cache = *cache;
  } else if (hf_home) {
    settings.cache = *hf_home / "hub";
  } else {
    return core::fail("no model cache folder: set HF_HUB_CACHE, HF_HOME or HOME");
  }

  if (auto token = non_empty_env("HF_TOKEN")) {
    settings.token = std::string(trim(*token));
  } else {
    settings.token = stored_token(hf_home);
  }
  if (auto offline = non_empty_env("HF_HUB_OFFLINE")) settings.offline = is_true(*offline);
  return settings;
}

}  // namespace quorvel::judge
