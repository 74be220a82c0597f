/*
 * Translates between the names written in rule files and their enum codes by means of one constant
 * table for each enum. The parse functions search a table by name, the name functions index it by
 * code, and tier_of groups the engine kinds into tiers.
 */
#include "core/rule_kinds.h"

#include <array>
#include <utility>

#include "core/fatal.h"

namespace quorvel::core {

namespace {

// Compares row by row and gives none when no name is equal, leaving the caller to report it.
template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& names, std::string_view name) {
  for (const auto& [text, value] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// Rows must stay in the order of the enum's values, because engine_kind_name uses the value as the
// row number: Density is 2, so row 2 must be "density". The scope and granularity tables follow
// the same rule.
constexpr std::array<std::pair<std::string_view, EngineKind>, 5> kEngineNames{{
    {"phrase", EngineKind::Phrase},
    {"leading", EngineKind::Leading},
    {"density", EngineKind::Density},
    {"statistical", EngineKind::Statistical},
    {"inferential", EngineKind::Inferential},
}};
constexpr std::array<std::pair<std::string_view, Scope>, 3> kScopeNames{{
    {"prose", Scope::Prose},
    {"text", Scope::Text},
    {"all", Scope::All},
}};
constexpr std::array<std::pair<std::string_view, Granularity>, 3> kGranularityNames{{
    {"sentence", Granularity::Sentence},
    {"paragraph", Granularity::Paragraph},
    {"document", Granularity::Document},
}};
// Two names share Suggestion, so a row number is not a code here; this table is only searched by
// name.
constexpr std::array<std::pair<std::string_view, Severity>, 4> kSeverityNames{{
    {"error", Severity::Error},
    {"warning", Severity::Warning},
    {"suggestion", Severity::Suggestion},
    {"info", Severity::Suggestion},
}};
constexpr std::array<std::pair<std::string_view, Intent>, 2> kIntentNames{{
    {"style", Intent::Style},
    {"detection", Intent::Detection},
}};

}  // namespace

// data() is a terminated C string because each view covers a whole literal. at() throws for a
// value beyond the table.
const char* engine_kind_name(EngineKind kind) { return kEngineNames.at(static_cast<std::size_t>(kind)).first.data(); }
const char* scope_name(Scope scope) { return kScopeNames.at(static_cast<std::size_t>(scope)).first.data(); }
const char* granularity_name(Granularity granularity) {
  return kGranularityNames.at(static_cast<std::size_t>(granularity)).first.data();
}

std::optional<Severity> parse_severity(std::string_view name) { return lookup(kSeverityNames, name); }
std::optional<EngineKind> parse_engine_kind(std::string_view name) { return lookup(kEngineNames, name); }
std::optional<Scope> parse_scope(std::string_view name) { return lookup(kScopeNames, name); }
std::optional<Intent> parse_intent(std::string_view name) { return lookup(kIntentNames, name); }
std::optional<Granularity> parse_granularity(std::string_view name) { return lookup(kGranularityNames, name); }

Tier tier_of(EngineKind kind) {
  switch (kind) {
    case EngineKind::Phrase:
    case EngineKind::Leading: return Tier::Static;
    case EngineKind::Density:
    case EngineKind::Statistical: return Tier::Statistical;
    case EngineKind::Inferential: return Tier::Inferential;
  }
  // The switch has no default, so compilers can warn when a new kind lacks a case.
  fatal("tier_of: unknown engine kind");
}

}  // namespace quorvel::core
