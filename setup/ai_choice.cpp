/*
 * Turns a model choice, typed by the user or kept in a configuration, into the values setup works
 * with. Text from --ai becomes an AiChoice or an error that quotes it. The seeded lookups read the
 * configuration JSON through one helper that answers null for whatever is missing, so a malformed
 * section ends in a default, an empty string or no value, not in an error.
 */
#include "setup/ai_choice.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "core/unicode.h"
#include "flow/judge_selection.h"

namespace quorvel::setup {
namespace {

// Returns a pointer into the object, valid while that object is neither changed nor destroyed. A
// key that holds JSON null still gives a pointer, so callers check the type as well.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

core::Result<AiChoice> resolve_ai_choice(std::string_view value) {
  if (value == "local" || value == "qwen") return AiChoice{.spec = "local"};
  if (value == "gemma") return AiChoice{.spec = fmt::format("local:{}", kGemmaRepo)};
  for (std::string_view prefix : {"local:", "anthropic:", "foundry:"}) {
    if (value.starts_with(prefix)) return AiChoice{.spec = std::string(value)};
  }
  if (value.starts_with("openai:")) {
    // Only the presence of "#" is checked: "openai:<base-url>#llama3.2" passes unchanged, while
    // "openai:gpt-5.5" gets the error.
    if (value.find('#') != std::string_view::npos) return AiChoice{.spec = std::string(value)};
    return core::fail_message(
        fmt::format("--ai {}: openai specs are \"openai:<base-url>#<model>\"", core::quote_text(value)));
  }
  return core::fail_message(fmt::format(
      "--ai {}: use qwen, gemma, or a model spec (anthropic:<model>, openai:<base-url>#<model>, "
      "foundry:<deployment>, local:<hf-repo>[#<gguf>])",
      core::quote_text(value)));
}

std::size_t provider_index(std::string_view spec) {
  return static_cast<std::size_t>(flow::provider_of_spec(spec));
}

bool is_gemma_gguf_spec(std::string_view text) {
  const std::string lower = core::to_lower(text);
  return lower.find("gemma") != std::string::npos && lower.find("gguf") != std::string::npos;
}

AiChoice local_ai_answer(std::string_view spec) {
  return AiChoice{.spec = std::string(spec), .local_acknowledged = true};
}

std::string seeded_spec(const Json& seed) {
  for (std::string_view section : {"ai", "judge"}) {
    const Json* object = member(seed, section);
    const Json* model = object != nullptr ? member(*object, "model") : nullptr;
    // An empty ai.model is still a string, so it ends the search before judge.model.
    if (model != nullptr && model->is_string()) return model->get<std::string>();
  }
  return "";
}

std::optional<std::string> local_repository(std::string_view spec) {
  if (!spec.starts_with("local:")) return std::nullopt;
  // A "#" part stays in the result, and "local:" alone gives an empty string rather than none.
  return std::string(spec.substr(6));
}

double seeded_floor(const Json& seed) {
  const Json* judge = member(seed, "judge");
  const Json* floor = judge != nullptr ? member(*judge, "floor") : nullptr;
  if (floor == nullptr || !floor->is_number()) return kDefaultFloor;
  const double value = floor->get<double>();
  return value >= 0.0 && value <= 1.0 ? value : kDefaultFloor;
}

std::optional<bool> seeded_flag(const Json& seed, std::string_view key, std::string_view inner) {
  const Json* value = member(seed, key);
  if (value != nullptr && !inner.empty()) value = member(*value, inner);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::string shortest_decimal(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::optional<double> parse_floor(std::string_view text) {
  // from_chars reads the usual syntax but for a leading "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars accepts a minus itself, so without this check "+-0" would read as a number.
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Negated so that NaN, which from_chars can read, is rejected too.
  if (!(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

}  // namespace quorvel::setup
