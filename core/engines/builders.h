// The builders of the five engine kinds. Each engine's own file defines its
// builder, which checks what the engine needs of the definition; the engine
// table picks one by kind.
//
//   auto engine = build_phrase_engine(rule, def, "rules/no-hedging.md");
//   if (!engine) fatal(display_load_error(engine.error()));
#pragma once

#include <memory>
#include <string_view>

#include "core/engine.h"
#include "core/result.h"
#include "core/rule_def.h"
#include "core/rule_kinds.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

struct Rule;

// What every local builder returns: the engine, or the error that validation
// would have reported for the same definition.
using EngineBuild = Result<std::unique_ptr<RuleEngine>, RuleLoadError>;

// `rule` is the engine's own copy (severity override applied, no source path);
// `source_path` names the rule's file in errors only.
EngineBuild build_phrase_engine(Rule rule, const RuleDef& def, std::string_view source_path);
EngineBuild build_leading_engine(Rule rule, const RuleDef& def, std::string_view source_path);
EngineBuild build_density_engine(Rule rule, const RuleDef& def, std::string_view source_path);
EngineBuild build_statistical_engine(Rule rule, const RuleDef& def, std::string_view source_path);

EngineBuild build_inferential_engine(Rule rule, const RuleDef& def, std::string_view source_path);

// The engine of `kind`, or the first thing wrong with the definition for it.
// Building is how a rule's engine-specific keys are validated.
EngineBuild build_engine_of_kind(EngineKind kind, Rule rule, const RuleDef& def, std::string_view source_path);

}  // namespace quorvel::core
