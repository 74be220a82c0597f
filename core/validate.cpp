/*
 * Decides whether a rule definition can be loaded, and words the error when it cannot. The common
 * checks run in a fixed order (id, engine, the optional name keys, then the keys tied to one
 * engine) and the first failure is the result. validate_rule_def goes on to build the engine just
 * to see whether that succeeds, while check_common_keys stops before the build.
 * format_plain_number stands apart from the checks and lays out a double as decimal text.
 */
#include "core/validate.h"

#include <charconv>
#include <cmath>

#include "core/engines/builders.h"
#include "core/fatal.h"
#include "core/quoted_text.h"
#include "core/rule.h"
#include "core/rule_kinds.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

using Check = Status<RuleLoadError>;

RuleLoadError invalid(std::string_view path, std::string_view field, std::string message) {
  return RuleLoadError::invalid(std::string(path), std::string(field), std::move(message));
}

// A present key whose value is not one of the names it allows.
Check check_name(std::string_view path, std::string_view field, const std::optional<std::string>& value,
                 bool known, std::string_view what) {
  // Callers pass `known` as "present and parses", so it is false for an absent key; testing the
  // value first lets absent keys pass and keeps the dereference below valid.
  if (!value || known) return Ok{};
  return fail(invalid(path, field, quote_text(*value) + " is not " + std::string(what)));
}

Check check_common(std::string_view path, const RuleDef& def) {
  if (!is_valid_bare_name(def.id)) {
    return fail(invalid(path, "id",
                        quote_text(def.id) +
                            " is not a valid rule name — use a bare name like no-em-dash (no slashes or spaces; the "
                            "package prefix is added automatically)"));
  }
  // An unknown engine has to be refused here, since validate_rule_def dereferences the parsed kind
  // without testing it again.
  if (!parse_engine_kind(def.engine)) {
    return fail(invalid(path, "engine",
                        quote_text(def.engine) +
                            " is not an engine — use phrase, leading, density, statistical, or inferential"));
  }
  const auto& d = def;
  // The `d.scope &&` guard keeps an absent key from being dereferenced; the name keys below follow
  // the same form.
  if (auto s = check_name(path, "scope", d.scope, d.scope && parse_scope(*d.scope),
                          "a scope — use prose, text, or all");
      !s) {
    return s;
  }
  if (auto s = check_name(path, "severity", d.severity, d.severity && parse_severity(*d.severity),
                          "a severity — use error, warning, or suggestion");
      !s) {
    return s;
  }
  if (auto s = check_name(path, "intent", d.intent, d.intent && parse_intent(*d.intent),
                          "an intent — use style or detection");
      !s) {
    return s;
  }
  if (auto s = check_name(path, "granularity", d.granularity, d.granularity && parse_granularity(*d.granularity),
                          "a granularity — use sentence, paragraph, or document");
      !s) {
    return s;
  }
  if (d.allow_context && d.engine != "phrase") {
    return fail(invalid(path, "allow_context",
                        "allow_context only applies to phrase rules — this rule uses the " + d.engine + " engine"));
  }
  if (d.direction && d.engine != "statistical") {
    return fail(invalid(path, "direction",
                        "direction only applies to statistical rules — this rule uses the " + d.engine + " engine"));
  }
  return Ok{};
}

}  // namespace

bool is_valid_bare_name(std::string_view name) {
  // The UTF-8 test comes first because trimming and decoding both require valid text. An empty
  // name and one of spaces alone both trim to nothing and are refused.
  if (!is_valid_utf8(name) || trim_white_space(name).empty()) return false;
  std::size_t offset = 0;
  while (offset < name.size()) {
    const auto [c, length] = decode_utf8(name, offset);
    // Control characters would reach terminals raw in every listing and report.
    if (c == U'/' || is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    offset += length;
  }
  return true;
}

Status<RuleLoadError> check_common_keys(std::string_view path, const RuleDef& def) { return check_common(path, def); }

Status<RuleLoadError> validate_rule_def(std::string_view path, const RuleDef& def) {
  // Has to precede the build: it proves that the engine name parses, which the dereference in the
  // next step relies on.
  if (auto s = check_common(path, def); !s) return s;
  // The engine is built for a default Rule and dropped on return; only its success or its error is
  // kept.
  auto built = build_engine_of_kind(*parse_engine_kind(def.engine), Rule{}, def, path);
  if (!built) return fail(std::move(built).error());
  return Ok{};
}

std::string format_plain_number(double value) {
  // NaN and the infinities have no mantissa and exponent to split, so they leave before the digits
  // are laid out.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Ample room: a long case such as -1.7976931348623157e+308 takes 24 characters.
  char buffer[64];
  // Shortest round-trip digits in scientific form, then laid out without the exponent.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) fatal("format_plain_number: buffer too small");
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  // The exponent text carries its sign, as in "+03" or "-07", and stoi accepts both signs.
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  std::string out;
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // digits d1 d2 ... dn stand for d1.d2...dn × 10^exponent.
  const int point = exponent + 1;  // digits before the decimal point
  // 1e-07 has the digits "1" and point -6, so six zeros go after "0." and the result is 0.0000001.
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1.5e+03 has the digits "15" and point 4, so two zeros are appended to give 1500.
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 2.5e+00 has the digits "25" and point 1, which splits them into "2.5".
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace quorvel::core
