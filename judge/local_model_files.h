// Which file of a model-hub repository the local backend loads.
//
//   auto file = pick_gguf_file(hub, "bartowski/Some-Model-GGUF");  // the Q4_K_M file, say
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "judge/chat_backend.h"
#include "judge/hub_client.h"

namespace quorvel::judge {

inline constexpr std::string_view kDefaultLocalFile = "qwen2.5-1.5b-instruct-q4_k_m.gguf";

// A name from a repository listing that is a loadable model: it ends in ".gguf"
// and is no vision projector ("mmproj"), letter case aside.
bool is_model_gguf_file(std::string_view name);

// The GGUF file to load from the listing: the first of the preferred
// quantisations ("q4_k_m", "q5_k_m", "q4_0", "q5_0", "q8_0", tried in this order
// over the whole listing), else the first model file. Listed names that are not
// valid file names (hub_names.h) are passed over.
core::Result<std::string, ChatError> pick_gguf_file(const HubClient& hub, std::string_view repo);

// The failure to set the model-hub client up.
ChatError hub_init_error(std::string_view message);

}  // namespace quorvel::judge
