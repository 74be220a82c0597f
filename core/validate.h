// The checks a rule definition passes before the engines see it: the common
// keys, then what each engine needs. A rule that passes always builds, because
// every pattern is compiled here with the engines' own compile function.
//
//   auto status = validate_rule_def("x.md", def);
//   if (!status) display_load_error(status.error());
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/rule_def.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// Whether `name` can be a bare rule or package name: not blank, and holding no
// "/", no White_Space and no control character.
bool is_valid_bare_name(std::string_view name);

// Compiles `pattern` once and drops it; a failure is InvalidRegex for `field`.
Status<RuleLoadError> validate_regex(std::string_view path, std::string_view field, std::string_view pattern);

// The common checks, then the engine's, in order; the first failure is the result.
Status<RuleLoadError> validate_rule_def(std::string_view path, const RuleDef& def);

// A number as the messages print it: plain decimal, no exponent, the fewest
// digits that identify it ("-1", "2.5", "0.0000001"); "NaN", "inf", "-inf".
std::string format_plain_number(double value);

}  // namespace quorvel::core
