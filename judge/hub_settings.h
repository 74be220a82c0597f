// Where the model-hub client talks to and keeps its files, read from the
// environment the way other model-hub tools read it, so they share one cache.
//
//   auto settings = hub_settings_from_environment();
//   HubClient hub(*settings);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorvel::judge {

inline constexpr const char* kDefaultHubEndpoint = "https://huggingface.co";

struct HubSettings {
  std::string endpoint = kDefaultHubEndpoint;  // HF_ENDPOINT, without a trailing "/"
  // HF_TOKEN, else the first line of $HF_HOME/token. Sent to the endpoint's own
  // origin only, and never shown.
  std::optional<std::string> token;
  // HF_HUB_CACHE, else $HF_HOME/hub; HF_HOME defaults to
  // $XDG_CACHE_HOME/huggingface, then ~/.cache/huggingface.
  std::filesystem::path cache;
  bool offline = false;  // HF_HUB_OFFLINE: the cache only, never the network
};

// Fails when no cache folder can be named (no HF_HUB_CACHE, HF_HOME,
// XDG_CACHE_HOME or HOME) or the endpoint is no http(s) URL.
core::Result<HubSettings, std::string> hub_settings_from_environment();

}  // namespace quorvel::judge
