#include "core/engines/engine_table.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/engines/builders.h"
#include "core/fatal.h"

namespace quorvel::core {

namespace {

using Builder = EngineBuild (*)(Rule, const RuleDef&, std::string_view);

EngineBuild build_inferential(Rule rule, const RuleDef& def, std::string_view) {
  return build_inferential_engine(std::move(rule), def);
}

// Written out by hand rather than registered by each engine: the core is a
// static library, and the linker drops objects nothing references.
constexpr std::array<std::pair<std::string_view, Builder>, 5> kEngines{{
    {"phrase", &build_phrase_engine},
    {"leading", &build_leading_engine},
    {"density", &build_density_engine},
    {"statistical", &build_statistical_engine},
    {"inferential", &build_inferential},
}};

}  // namespace

std::unique_ptr<RuleEngine> build_rule_engine(std::string_view engine, Rule rule, const RuleDef& def,
                                              std::string_view source_path) {
  for (const auto& [name, builder] : kEngines) {
    if (name != engine) continue;
    EngineBuild built = builder(std::move(rule), def, source_path);
    if (!built) {
      fatal(fmt::format("{}: validated rule failed to build: {}", source_path, display_load_error(built.error())));
    }
    return std::move(built).value();
  }
  fatal(fmt::format("internal error: entered unreachable code: loader validated engine, got {}", engine));
}

}  // namespace quorvel::core
