// Capture-group references in a pattern's `fixTemplate`, and the check that
// every one of them names a group the pattern defines, so a validated template
// always interpolates.
//
//   parse_template_refs("$2-${year}");  // {Index 2, Name "year"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "core/result.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// One reference: a numbered group (0 is the whole match) or a named one.
struct TemplateRef {
  enum class Kind : std::uint8_t { Index, Name };
  Kind kind = Kind::Index;
  std::uint64_t index = 0;
  std::string name;  // may be empty: "${}"
  bool operator==(const TemplateRef&) const = default;
};

// Literal text, or one reference.
struct TemplatePart {
  std::string literal;
  std::optional<TemplateRef> ref;
  bool operator==(const TemplatePart&) const = default;
};

// `tmpl` cut into literal text and references, in order; neighbouring literals
// are merged. "$$" is a literal dollar; "${...}" is braced; otherwise the
// longest run of ASCII letters, digits and underscores after "$", so $1a names
// the group "1a". A "$" that starts no reference stays literal.
std::vector<TemplatePart> parse_template(std::string_view tmpl);

// The references of `tmpl` in order.
std::vector<TemplateRef> parse_template_refs(std::string_view tmpl);

// The names of the pattern's named groups, in group order.
std::vector<std::string> named_groups(const Regex& regex);

// Tests every reference against the compiled pattern; the first one it does
// not define is an Invalid error for `field`.
Status<RuleLoadError> check_fix_template(std::string_view path, std::string_view field, std::string_view tmpl,
                                         const Regex& regex);

}  // namespace quorvel::core
