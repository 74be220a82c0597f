/*
 * Turns the typed limit into an optional double and decides from a result's findings whether the
 * run fails. One scanner, is_decimal_number, settles what counts as a number, and
 * max_warnings_limit converts only what that scanner accepted. parse_warning_limit keeps both
 * answers with the text, so the check can be repeated without parsing again. Errors are looked at
 * before the limit, so no limit can excuse them.
 */
#include "flow/warning_limit.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/unicode.h"

namespace quorvel::flow {
namespace {

using core::equals_ignoring_ascii_case;

// Moves `at` past the digits it finds; a count of zero leaves `at` where it was.
std::size_t count_digits(std::string_view text, std::size_t& at) {
  const std::size_t from = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at - from;
}

// An optional sign, then inf, infinity or nan in any case, or digits with an
// optional fraction and exponent; nothing around it, not even white space.
bool is_decimal_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::string_view rest = text.substr(at);
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity") ||
      equals_ignoring_ascii_case(rest, "nan")) {
    return true;
  }
  std::size_t digits = count_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += count_digits(text, at);
  }
  // Digits on one side of the point are enough: "5." and ".5" go on, while "." and an empty text
  // end here.
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (count_digits(text, at) == 0) return false;
  }
  return at == text.size();
}

}  // namespace

bool max_warnings_is_number(std::string_view max_warnings) { return is_decimal_number(max_warnings); }

std::optional<double> max_warnings_limit(std::string_view max_warnings) {
  // The comparison is exact: "inf" gives no limit, while "INF" or "+inf" gives an infinite one,
  // which no count of warnings exceeds either.
  if (max_warnings == "inf" || !is_decimal_number(max_warnings)) return std::nullopt;
  const bool negative = !max_warnings.empty() && max_warnings.front() == '-';
  const std::string_view unsigned_text =
      max_warnings.substr(!max_warnings.empty() && (max_warnings.front() == '+' || negative) ? 1 : 0);
  if (!unsigned_text.empty() && (unsigned_text.front() == 'n' || unsigned_text.front() == 'N')) {
    // A comparison with NaN is false, so warnings never fail a run under this limit.
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (!unsigned_text.empty() && (unsigned_text.front() == 'i' || unsigned_text.front() == 'I')) {
    // With "-inf" even zero warnings exceed the limit, just as they do with "-1".
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The text is plain decimal by now, which strtod reads the same way; out of
  // range values come back as infinity or zero, as they should.
  const std::string copy(max_warnings);
  return std::strtod(copy.c_str(), nullptr);
}

bool should_fail(const core::LintResult& result, std::string_view max_warnings) {
  return should_fail(result, parse_warning_limit(max_warnings));
}

WarningLimit parse_warning_limit(std::string_view max_warnings) {
  return WarningLimit{.text = std::string(max_warnings),
                      .limit = max_warnings_limit(max_warnings),
                      .is_number = max_warnings_is_number(max_warnings)};
}

bool should_fail(const core::LintResult& result, const WarningLimit& limit) {
  const auto is_error = [](const core::Finding& f) { return f.severity == core::Severity::Error; };
  if (std::any_of(result.findings.begin(), result.findings.end(), is_error)) return true;
  if (!limit.limit) return false;
  const auto warnings = std::count_if(result.findings.begin(), result.findings.end(), [](const core::Finding& f) {
    return f.severity == core::Severity::Warning;
  });
  // Strictly greater: with "10", ten warnings pass and eleven fail; with "2.5", three fail.
  return static_cast<double>(warnings) > *limit.limit;
}

}  // namespace quorvel::flow
