// Builds the engine of one rule by its rule file's `engine` text. The loader
// has validated every rule with the builders' own checks, so a failure here is
// a broken invariant and ends the process.
//
//   auto engine = build_rule_engine(entry.def.engine, rule_copy, entry.def, entry.rule.source_path);
#pragma once

#include <memory>
#include <string_view>

#include "core/engine.h"
#include "core/rule.h"
#include "core/rule_def.h"

namespace quorvel::core {

std::unique_ptr<RuleEngine> build_rule_engine(std::string_view engine, Rule rule, const RuleDef& def,
                                              std::string_view source_path);

}  // namespace quorvel::core
