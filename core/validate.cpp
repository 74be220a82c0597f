#include "core/validate.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/fatal.h"
#include "core/fix_template.h"
#include "core/quoted_text.h"
#include "core/regex.h"
#include "core/rule_kinds.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

using Check = Status<RuleLoadError>;

constexpr std::array<std::string_view, 2> kSentenceMetrics = {"sentence-length", "repetitive-openers"};
constexpr std::array<std::string_view, 5> kDocumentMetrics = {
    "sentence-length-variance", "cadence-autocorrelation", "repeated-opener-density", "triad-density",
    "paired-adjective-rate"};

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    if (name == value) return true;
  }
  return false;
}

RuleLoadError invalid(std::string_view path, std::string_view field, std::string message) {
  return RuleLoadError::invalid(std::string(path), std::string(field), std::move(message));
}

RuleLoadError missing(std::string_view path, std::string_view field) {
  return RuleLoadError::missing_field(std::string(path), std::string(field));
}

std::string regex_error_text(const RegexError& error) { return error.message; }

// A present key whose value is not one of the names it allows.
Check check_name(std::string_view path, std::string_view field, const std::optional<std::string>& value,
                 bool known, std::string_view what) {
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
  if (!parse_engine_kind(def.engine)) {
    return fail(invalid(path, "engine",
                        quote_text(def.engine) +
                            " is not an engine — use phrase, leading, density, statistical, or inferential"));
  }
  const auto& d = def;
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

std::string pattern_field(std::size_t i) { return "patterns[" + std::to_string(i) + "]"; }

Check check_phrase(std::string_view path, const RuleDef& def) {
  if (def.patterns.empty()) {
    return fail(invalid(path, "patterns", "a phrase rule needs at least one pattern — add a patterns list"));
  }
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    const PatternDef& p = def.patterns[i];
    const std::string field = pattern_field(i);
    auto regex = Regex::compile(p.pattern);
    if (!regex) {
      return fail(RuleLoadError::invalid_regex(std::string(path), field, p.pattern, regex_error_text(regex.error())));
    }
    if (p.fix && p.fix_template) {
      return fail(invalid(path, field + ".fixTemplate",
                          "a pattern may set `fix` (literal) or `fixTemplate` (capture-group interpolation), not "
                          "both"));
    }
    if (p.fix_template) {
      if (auto s = check_fix_template(path, field + ".fixTemplate", *p.fix_template, *regex); !s) return s;
    }
  }
  if (def.allow_context) return validate_regex(path, "allow_context.pattern", def.allow_context->pattern);
  return Ok{};
}

Check check_leading(std::string_view path, const RuleDef& def) {
  if (def.patterns.empty()) {
    return fail(invalid(path, "patterns",
                        "a leading rule needs at least one sentence-opener pattern — add a patterns list"));
  }
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    const std::string& pattern = def.patterns[i].pattern;
    // The engine only ever runs the wrapped form, but a pattern that does not
    // compile alone (say "a)|(b") can still compile wrapped and then match
    // where it should not, so both forms must build.
    if (auto s = validate_regex(path, pattern_field(i), pattern); !s) return s;
    auto wrapped = Regex::compile("(?i)^(?:" + pattern + ")");
    if (!wrapped) {
      return fail(RuleLoadError::invalid_regex(std::string(path), pattern_field(i), pattern,
                                               regex_error_text(wrapped.error())));
    }
  }
  return Ok{};
}

Check check_density(std::string_view path, const RuleDef& def) {
  if (!def.threshold) return fail(missing(path, "threshold"));
  const double threshold = *def.threshold;
  if (!std::isfinite(threshold) || threshold < 0) {
    return fail(invalid(path, "threshold",
                        format_plain_number(threshold) +
                            " is not a valid threshold — use a non-negative number of matches per 1000 words, like 8"));
  }
  if (def.patterns.size() != 1) {
    return fail(invalid(path, "patterns",
                        "a density rule needs exactly one pattern — found " + std::to_string(def.patterns.size())));
  }
  return validate_regex(path, "patterns[0]", def.patterns[0].pattern);
}

Check check_params(std::string_view path, const RuleDef& def) {
  if (!def.params) return Ok{};
  if (auto it = def.params->find("run_length"); it != def.params->end()) {
    const double v = it->second;
    if (!std::isfinite(v) || v < 1 || std::floor(v) != v) {
      return fail(invalid(path, "params.run_length",
                          format_plain_number(v) + " is not a valid run length — use a whole number of at least 1"));
    }
  }
  if (auto it = def.params->find("max_words"); it != def.params->end()) {
    const double v = it->second;
    if (!std::isfinite(v) || v < 1) {
      return fail(invalid(path, "params.max_words",
                          format_plain_number(v) +
                              " is not a valid sentence length — use a positive number of words like 45"));
    }
  }
  return Ok{};
}

Check check_statistical(std::string_view path, const RuleDef& def) {
  if (!def.metric) return fail(missing(path, "metric"));
  const std::string& metric = *def.metric;
  const bool sentence_level = is_one_of(metric, kSentenceMetrics);
  if (!sentence_level && !is_one_of(metric, kDocumentMetrics)) {
    return fail(invalid(path, "metric",
                        quote_text(metric) +
                            " is not a known metric — use sentence-length, repetitive-openers, "
                            "sentence-length-variance, cadence-autocorrelation, repeated-opener-density, "
                            "triad-density, or paired-adjective-rate"));
  }
  if (auto s = check_params(path, def); !s) return s;
  if (sentence_level) {
    if (def.direction) {
      return fail(invalid(path, "direction", "direction only applies to document-level metrics, not " + metric));
    }
    return Ok{};
  }
  if (!def.threshold) return fail(missing(path, "threshold"));
  if (!std::isfinite(*def.threshold)) {
    return fail(invalid(path, "threshold",
                        format_plain_number(*def.threshold) + " is not a valid threshold — use a finite number"));
  }
  if (!def.direction) return fail(missing(path, "direction"));
  if (*def.direction != "above" && *def.direction != "below") {
    return fail(invalid(path, "direction", quote_text(*def.direction) + " is not a direction — use above or below"));
  }
  return Ok{};
}

Check check_inferential(std::string_view path, const RuleDef& def) {
  if (!def.rubric || is_blank(*def.rubric)) return fail(missing(path, "rubric"));
  if (def.flag_examples.size() < 3) {
    return fail(invalid(path, "flag_examples",
                        "an inferential rule needs at least 3 flag_examples — found " +
                            std::to_string(def.flag_examples.size())));
  }
  if (def.pass_examples.size() < 3) {
    return fail(invalid(path, "pass_examples",
                        "an inferential rule needs at least 3 pass_examples — found " +
                            std::to_string(def.pass_examples.size())));
  }
  if (def.severity == "error") {
    return fail(invalid(path, "severity",
                        "\"error\" is too severe for an inferential rule — judge findings are advisory; use warning "
                        "or suggestion"));
  }
  return Ok{};
}

}  // namespace

bool is_valid_bare_name(std::string_view name) {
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

Status<RuleLoadError> validate_regex(std::string_view path, std::string_view field, std::string_view pattern) {
  auto regex = Regex::compile(pattern);
  if (!regex) {
    return fail(RuleLoadError::invalid_regex(std::string(path), std::string(field), std::string(pattern),
                                             regex_error_text(regex.error())));
  }
  return Ok{};
}

Status<RuleLoadError> validate_rule_def(std::string_view path, const RuleDef& def) {
  if (auto s = check_common(path, def); !s) return s;
  switch (*parse_engine_kind(def.engine)) {
    case EngineKind::Phrase: return check_phrase(path, def);
    case EngineKind::Leading: return check_leading(path, def);
    case EngineKind::Density: return check_density(path, def);
    case EngineKind::Statistical: return check_statistical(path, def);
    case EngineKind::Inferential: return check_inferential(path, def);
  }
  fatal("validate_rule_def: unknown engine kind");
}

std::string format_plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Shortest round-trip digits in scientific form, then laid out without the exponent.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) fatal("format_plain_number: buffer too small");
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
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
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace quorvel::core
