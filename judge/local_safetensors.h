// Safetensors repositories for the local engine: the weights of a llama,
// mistral or qwen2 model read from the repository's files, quantised to Q4_K
// while loading and handed to the engine in memory, with the vocabulary and
// chat template of its tokenizer files. Nothing converted touches the disk.
//
//   auto model = load_safetensors_model(hub, "Qwen/Qwen2.5-0.5B-Instruct", progress);
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "judge/hub_client.h"
#include "judge/local_engine.h"

namespace quorvel::judge {

// Fails with the reason, naming the architecture when it is not one of those.
core::Result<std::unique_ptr<LocalModel>, std::string> load_safetensors_model(const HubClient& hub,
                                                                              std::string_view repo,
                                                                              const HubProgressCallback& progress);

}  // namespace quorvel::judge
