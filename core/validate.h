// The checks a rule definition passes before it joins a package: the common
// keys here, then what its engine needs, which is checked by building the
// engine (core/engines/), so a rule that passes always builds.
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

// The common checks, then the engine's, in order; the first failure is the result.
Status<RuleLoadError> validate_rule_def(std::string_view path, const RuleDef& def);

// The common checks alone, for a loader that builds the engine itself (the
// engine's checks are that build).
Status<RuleLoadError> check_common_keys(std::string_view path, const RuleDef& def);

// A number as the messages print it: plain decimal, no exponent, the fewest
// digits that identify it ("-1", "2.5", "0.0000001"); "NaN", "inf", "-inf".
std::string format_plain_number(double value);

}  // namespace quorvel::core
