// The model answer of setup: what `--ai` resolves to, and the defaults both
// front ends derive from the model specification a configuration already
// holds.
//
//   auto choice = resolve_ai_choice("qwen");   // {.spec = "local"}
//   std::string seeded = seeded_spec(seed);    // "anthropic:claude-…" or ""
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "setup/init_records.h"

namespace quorvel::setup {

inline constexpr std::string_view kDefaultAnthropicModel = "claude-haiku-4-5-20251001";
inline constexpr std::string_view kDefaultOpenAiModel = "gpt-5.5";
inline constexpr std::string_view kDefaultFoundryDeployment = "gpt-5.5";
inline constexpr std::string_view kDefaultCompatibleBaseUrl = "http://localhost:11434/v1";
inline constexpr std::string_view kDefaultCompatibleModel = "llama3.2";
inline constexpr std::string_view kQwenRepo = "Qwen/Qwen2.5-1.5B-Instruct-GGUF";
inline constexpr std::string_view kGemmaRepo = "google/gemma-4-E4B-it";
inline constexpr std::string_view kFoundryEndpointExample = "https://<resource>.services.ai.azure.com";
inline constexpr double kDefaultFloor = 0.6;

// The provider item a specification belongs to, in the order of the provider
// kinds: 0 Anthropic (also for ""), 1 OpenAI, 2 Azure Foundry, 3
// OpenAI-compatible, 4 local.
std::size_t provider_index(std::string_view spec);

// "qwen", "gemma" or a model specification; the errors quote the value.
core::Result<AiChoice> resolve_ai_choice(std::string_view value);

// The lower-cased text holds both "gemma" and "gguf".
bool is_gemma_gguf_spec(std::string_view text);

// The specification with no credentials, acknowledged.
AiChoice local_ai_answer(std::string_view spec);

// The seed's ai.model when it is a string, else judge.model when that is one,
// else "".
std::string seeded_spec(const Json& seed);

// What follows "local:" in a local specification; none for a bare "local" or
// any other specification.
std::optional<std::string> local_repository(std::string_view spec);

// The seed's judge.floor when it is a number from 0 to 1, else 0.6.
double seeded_floor(const Json& seed);

// The seed's value at `key` (and `inner`, when given) when it is a boolean.
std::optional<bool> seeded_flag(const Json& seed, std::string_view key, std::string_view inner = {});

// The shortest decimal that reads back as the same number: "0.6", "1".
std::string shortest_decimal(double value);

// A decimal number in the usual syntax (sign, fraction, exponent) from 0 to 1;
// none when it does not read or lies outside (NaN included).
std::optional<double> parse_floor(std::string_view text);

}  // namespace quorvel::setup
