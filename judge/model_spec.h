// Model specifications: the one line of text that names the model the linter
// talks to, turned into a chat backend and the model identifier that names it
// in cache keys.
//
//   "local"                          the default model, run in-process
//   "local:<hf-repo>[#<gguf-file>]"  a model file from a model-hub repository
//   "anthropic:<model>"              Anthropic's API (ANTHROPIC_API_KEY)
//   "openai:<base-url>#<model>"      any OpenAI-compatible endpoint
//   "foundry:<deployment>"           an Azure AI Foundry deployment
//
//   auto model = parse_model_spec("anthropic:claude-sonnet-4-5");
//   if (!model) return fail(model.error());
//   auto answer = model->backend->chat(request);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "judge/chat_backend.h"
#include "judge/local_backend.h"

namespace quorvel::judge {

inline constexpr std::string_view kOpenAiPublicBase = "https://api.openai.com/v1";

struct AnthropicModel {
  std::string model;  // may be empty
  bool operator==(const AnthropicModel&) const = default;
};
struct OpenAiModel {
  std::string base_url;  // before the last "#"; may be empty
  std::string model;     // after it; may be empty
  bool operator==(const OpenAiModel&) const = default;
};
struct FoundryModel {
  std::string deployment;  // never empty
  bool operator==(const FoundryModel&) const = default;
};

// What a specification names, before any credential is read.
using ModelForm = std::variant<LocalModelSpec, AnthropicModel, OpenAiModel, FoundryModel>;

struct ReadModelSpec {
  ModelForm form;
  std::string model_id;  // "local:{repo}[#{file}]", else the whole specification
  bool operator==(const ReadModelSpec&) const = default;
};

// The grammar alone: matched byte for byte, case-sensitively, untrimmed.
core::Result<ReadModelSpec> read_model_spec(std::string_view spec);

// Where a specification came from. A project's configuration travels with
// the project, so it may not send the user's OpenAI key to a host it chose.
enum class SpecSource : std::uint8_t { User, Project };

struct ParsedModel {
  std::unique_ptr<ChatBackend> backend;
  std::string model_id;
  // Set when OPENAI_API_KEY was withheld from the host a project named; the
  // caller shows it as a warning.
  std::optional<std::string> warning;
};

// Reads the specification and builds its backend, reading the credentials it
// needs. Nothing is sent and no model is loaded. `option` is how the caller's
// command takes a model on its command line; the withheld-key warning names it.
core::Result<ParsedModel> parse_model_spec(std::string_view spec, SpecSource source = SpecSource::User,
                                           std::string_view option = "--judge=");

}  // namespace quorvel::judge
