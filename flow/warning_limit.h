// The --max-warnings limit, parsed once, and the exit-code test that uses it.
//
//   const WarningLimit limit = parse_warning_limit("10");
//   int exit_code = should_fail(result, limit) ? 1 : 0;
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace quorvel::flow {

struct WarningLimit {
  std::string text;             // as typed
  std::optional<double> limit;  // none: no limit
  bool is_number = true;        // false: the text is no number, so no limit applies

  bool operator==(const WarningLimit&) const = default;
};

// The --max-warnings limit: none for "inf" exactly and for a text that is not a
// decimal number as a whole (inf, infinity and nan count, in any case).
std::optional<double> max_warnings_limit(std::string_view max_warnings);

// Whether the text reads as a number at all ("inf" included).
bool max_warnings_is_number(std::string_view max_warnings);

WarningLimit parse_warning_limit(std::string_view max_warnings);

// True when any finding is an error, or when the warnings outnumber the limit.
bool should_fail(const core::LintResult& result, const WarningLimit& limit);
bool should_fail(const core::LintResult& result, std::string_view max_warnings);

}  // namespace quorvel::flow
