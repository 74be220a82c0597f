// The names a rule file gives its engine, scope, severity, intent and
// granularity, and the codes they stand for. Names are compared exactly, with
// letter case and without trimming.
//
//   parse_severity("info");      // Severity::Suggestion
//   parse_engine_kind("Phrase"); // none
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/types.h"

namespace quorvel::core {

enum class EngineKind : std::uint8_t { Phrase = 0, Leading = 1, Density = 2, Statistical = 3, Inferential = 4 };
enum class Scope : std::uint8_t { Prose = 0, Text = 1, All = 2 };
enum class Granularity : std::uint8_t { Sentence = 0, Paragraph = 1, Document = 2 };

const char* engine_kind_name(EngineKind kind);
const char* scope_name(Scope scope);
const char* granularity_name(Granularity granularity);

// "error", "warning", "suggestion", and "info" read as suggestion.
std::optional<Severity> parse_severity(std::string_view name);
std::optional<EngineKind> parse_engine_kind(std::string_view name);
std::optional<Scope> parse_scope(std::string_view name);
std::optional<Intent> parse_intent(std::string_view name);
std::optional<Granularity> parse_granularity(std::string_view name);

// Phrase and leading rules are static, density and statistical rules
// statistical, inferential rules inferential.
Tier tier_of(EngineKind kind);

}  // namespace quorvel::core
