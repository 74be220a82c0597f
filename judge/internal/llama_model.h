// What the engine's two loaders (a GGUF file, a converted model built in memory)
// share. Only the local engine's own sources include this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <llama.h>

#include "judge/local_engine.h"

namespace quorvel::judge::internal {

// Silences the engine's logging and starts its CPU backend, once per process.
void init_llama();

// The last error line the engine logged since the previous call, else `fallback`.
std::string take_engine_error(std::string_view fallback);

// Defaults with the loader's progress dots turned off.
llama_model_params quiet_model_params();

// Takes ownership of a loaded model.
std::unique_ptr<LocalModel> wrap_llama_model(llama_model* model);

}  // namespace quorvel::judge::internal
