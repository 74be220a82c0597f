// The engine's vocabulary keys from a model repository's tokenizer.json and
// tokenizer_config.json: tokens, types, merges, special tokens and the chat
// template.
#pragma once

#include <cstdint>
#include <string>

#include <gguf.h>
#include <nlohmann/json.hpp>

#include "core/result.h"

namespace quorvel::judge::internal {

// `model_type` is config.json's ("llama", "mistral", "qwen2"); `vocab_size` its
// vocabulary size, which pads the token list when larger.
core::Result<core::Ok, std::string> set_hf_tokenizer(gguf_context* gguf, const nlohmann::json& tokenizer,
                                                     const nlohmann::json& tokenizer_config,
                                                     const std::string& model_type, std::int64_t vocab_size);

}  // namespace quorvel::judge::internal
