/*
 * Maps an engine kind to its builder and offers two ways to fail. build_engine_of_kind hands a
 * builder's error back, which suits validation; build_rule_engine parses the kind from text, calls
 * the former and ends the process on an unknown name or a failed build.
 */
#include "core/engines/engine_table.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/engines/builders.h"
#include "core/fatal.h"
#include "core/rule_kinds.h"

namespace quorvel::core {

EngineBuild build_engine_of_kind(EngineKind kind, Rule rule, const RuleDef& def, std::string_view source_path) {
  // Written out by hand rather than registered by each engine: the core is a
  // static library, and the linker drops objects nothing references.
  switch (kind) {
    case EngineKind::Phrase: return build_phrase_engine(std::move(rule), def, source_path);
    case EngineKind::Leading: return build_leading_engine(std::move(rule), def, source_path);
    case EngineKind::Density: return build_density_engine(std::move(rule), def, source_path);
    case EngineKind::Statistical: return build_statistical_engine(std::move(rule), def, source_path);
    case EngineKind::Inferential: return build_inferential_engine(std::move(rule), def, source_path);
  }
  // Reached only by a value outside the enumerators. With no default case above, a compiler can
  // warn when a new kind is left out of the switch.
  fatal("build_engine_of_kind: unknown engine kind");
}

std::unique_ptr<RuleEngine> build_rule_engine(std::string_view engine, Rule rule, const RuleDef& def,
                                              std::string_view source_path) {
  const std::optional<EngineKind> kind = parse_engine_kind(engine);
  if (!kind) fatal(fmt::format("internal error: entered unreachable code: loader validated engine, got {}", engine));
  EngineBuild built = build_engine_of_kind(*kind, std::move(rule), def, source_path);
  if (!built) {
    // The builder's own error goes into the message, so the broken key can be found from the
    // output.
    fatal(fmt::format("{}: validated rule failed to build: {}", source_path, display_load_error(built.error())));
  }
  return std::move(built).value();
}

}  // namespace quorvel::core
