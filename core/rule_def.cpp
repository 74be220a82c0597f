/*
 * Turns the YAML tree of a rule's front matter into a RuleDef. read_rule_def walks the root's
 * entries and looks up each key's position in kRuleDefFields; that position is both the key's bit
 * in the set of seen keys and the case read_field runs. read_field picks the reader for the
 * value's form, and assign stores the result in the definition or passes the error on. The first
 * error ends the read, so a partly filled definition never leaves read_rule_def. The two required
 * keys are checked after the walk, because keys may come in any order.
 */
#include "core/rule_def.h"

#include <array>
#include <bitset>
#include <string_view>

#include "core/quoted_text.h"
#include "core/yaml_value.h"

namespace quorvel::core {

namespace {

using Status_ = Status<YamlError>;

// A name's position here is its field number, which read_field switches on and read_rule_def uses
// for its duplicate and required checks. For example, `patterns` is at position 10 and is read by
// case 10. Moving or inserting a name shifts the numbers after it, so the cases must change with
// it, and `id` and `engine` must stay at 0 and 1.
constexpr std::array<std::string_view, 21> kRuleDefFields = {
    "id",        "engine",      "scope",     "severity",      "intent",        "description", "rationale",
    "docs",      "message",     "examples",  "patterns",      "allow_context", "threshold",   "metric",
    "params",    "direction",   "granularity", "rubric",      "flag_examples", "pass_examples",
    "explanation"};

// Matches a key with nothing after its colon. A quoted "" fails on the style, and a written null
// such as `~` fails because it has text.
bool is_empty_plain(const YamlNode& node) {
  return node.kind == YamlNodeKind::Scalar && node.style == ScalarStyle::Plain && node.tag.empty() &&
         node.text.empty();
}

// A value that must be a YAML string; null counts as absent. None when the
// value is of another kind.
std::optional<std::optional<std::string>> optional_string(const YamlNode& node) {
  // The outer optional says whether the value fits, the inner one whether there is a text; null
  // gives a filled outer optional around an empty inner one.
  if (is_plain_null(node)) return std::optional<std::string>();
  if (!is_yaml_string(node)) return std::nullopt;
  return std::optional<std::string>(node.text);
}

// The detailed form of a pattern; none when the mapping does not fit it. Its
// failures are never reported on their own: the caller reports that neither
// form fits.
std::optional<PatternDef> read_detailed_pattern(const YamlNode& node) {
  if (node.kind != YamlNodeKind::Mapping) return std::nullopt;
  PatternDef def{.detailed = true};
  // One bit for each accepted key. The bits record that a key occurred even when its value was
  // null, which the optionals alone could not show.
  std::bitset<5> seen;
  for (const auto& [key, value] : node.entries) {
    if (key.kind != YamlNodeKind::Scalar) return std::nullopt;
    const std::string& name = key.text;
    std::optional<std::string>* slot = nullptr;
    std::size_t index = 0;
    std::optional<std::string> pattern;
    // Both spellings of the template key share slot 4, so a mapping that has both is refused as a
    // repeat. Other scalar keys are skipped, while read_allow_context reports them as errors.
    if (name == "pattern") slot = &pattern, index = 0;
    else if (name == "message") slot = &def.message, index = 1;
    else if (name == "suggestion") slot = &def.suggestion, index = 2;
    else if (name == "fix") slot = &def.fix, index = 3;
    else if (name == "fixTemplate" || name == "fix_template") slot = &def.fix_template, index = 4;
    else continue;
    if (seen.test(index)) return std::nullopt;
    seen.set(index);
    auto text = optional_string(value);
    if (!text) return std::nullopt;
    *slot = std::move(*text);
    if (index == 0) {
      // A null passes optional_string as absent, which suits the other four slots, but a pattern
      // without a text cannot be used.
      if (!pattern) return std::nullopt;
      def.pattern = std::move(*pattern);
    }
  }
  if (!seen.test(0)) return std::nullopt;
  return def;
}

Result<PatternDef, YamlError> read_pattern(const YamlNode& node, std::string path) {
  // The bare form is tried first and leaves `detailed` false, so the flag tells the two forms
  // apart afterwards.
  if (is_yaml_string(node)) return PatternDef{.pattern = node.text};
  if (auto detailed = read_detailed_pattern(node)) return std::move(*detailed);
  // The mark is that of the entire entry, since neither form's own reason for failing is kept.
  return fail(YamlError{"data did not match any variant of untagged enum PatternDef", std::move(path), node.mark});
}

// One example, as a mapping with `bad` and `good` or as a sequence of two.
std::optional<RuleExample> read_example(const YamlNode& node) {
  if (node.kind == YamlNodeKind::Sequence) {
    if (node.items.size() != 2 || !is_yaml_string(node.items[0]) || !is_yaml_string(node.items[1])) {
      return std::nullopt;
    }
    return RuleExample{node.items[0].text, node.items[1].text};
  }
  if (node.kind != YamlNodeKind::Mapping) return std::nullopt;
  std::optional<std::string> bad;
  std::optional<std::string> good;
  for (const auto& [key, value] : node.entries) {
    if (key.kind != YamlNodeKind::Scalar) return std::nullopt;
    std::optional<std::string>* slot = key.text == "bad" ? &bad : key.text == "good" ? &good : nullptr;
    if (slot == nullptr) continue;
    // A filled slot means the key came twice. Null is refused too, as both halves of a pair must
    // be strings.
    if (*slot || !is_yaml_string(value)) return std::nullopt;
    *slot = value.text;
  }
  if (!bad || !good) return std::nullopt;
  return RuleExample{std::move(*bad), std::move(*good)};
}

Result<std::vector<RuleExample>, YamlError> read_examples(const YamlNode& node, const std::string& path) {
  // The single form goes first because a sequence can mean either. `[a, b]` is one pair, while
  // `[[a, b], [c, d]]` fails as a pair, since its items are not strings, and is then read as two
  // examples.
  if (auto one = read_example(node)) return std::vector<RuleExample>{std::move(*one)};
  if (node.kind == YamlNodeKind::Sequence) {
    std::vector<RuleExample> many;
    for (const YamlNode& item : node.items) {
      auto example = read_example(item);
      // Stopping early leaves `many` shorter than the sequence, which the size comparison below
      // turns into the error. An empty sequence has equal sizes, 0 and 0, and gives an empty list.
      if (!example) break;
      many.push_back(std::move(*example));
    }
    if (many.size() == node.items.size()) return many;
  }
  return fail(YamlError{"data did not match any variant of untagged enum OneOrMany", path, node.mark});
}

Result<std::vector<PatternDef>, YamlError> read_patterns(const YamlNode& node, const std::string& path) {
  std::vector<PatternDef> out;
  // Only a value left blank counts as an empty list; a written null goes on to the type error.
  if (is_empty_plain(node)) return out;
  if (node.kind != YamlNodeKind::Sequence) return fail(invalid_type(node, "a sequence", path));
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    auto pattern = read_pattern(node.items[i], index_path(path, i));
    if (!pattern) return fail(pattern.error());
    out.push_back(std::move(*pattern));
  }
  return out;
}

Result<std::optional<AllowContextDef>, YamlError> read_allow_context(const YamlNode& node,
                                                                     const std::string& path) {
  if (is_plain_null(node)) return std::optional<AllowContextDef>();
  if (node.kind != YamlNodeKind::Mapping) return fail(invalid_type(node, "struct AllowContextDef", path));
  std::optional<std::string> pattern;
  std::optional<std::uint64_t> window;
  for (const auto& [key, value] : node.entries) {
    auto name = read_field_name(key, path);
    if (!name) return fail(name.error());
    if (*name != "pattern" && *name != "window") {
      return fail(unknown_field(*name, "`pattern` or `window`", key, path));
    }
    const bool is_pattern = *name == "pattern";
    // Presence is tested, not the value, so `window: 0` followed by a second `window` is still a
    // duplicate.
    if (is_pattern ? pattern.has_value() : window.has_value()) return fail(duplicate_field(*name, key, path));
    if (is_pattern) {
      auto text = read_text(value, key_path(path, "pattern"));
      if (!text) return fail(text.error());
      pattern = std::move(*text);
    } else {
      auto number = read_unsigned(value, key_path(path, "window"));
      if (!number) return fail(number.error());
      window = *number;
    }
  }
  // With both keys absent, `pattern` is the one reported. The mapping's own mark is used because
  // there is no key to point at.
  if (!pattern) return fail(missing_field("pattern", node.mark, path));
  if (!window) return fail(missing_field("window", node.mark, path));
  return std::optional<AllowContextDef>(AllowContextDef{std::move(*pattern), *window});
}

Result<std::optional<std::map<std::string, double>>, YamlError> read_params(const YamlNode& node,
                                                                          const std::string& path) {
  using Params = std::map<std::string, double>;
  // Null leaves `params` unset, whereas an empty mapping gives a map that is set but has no
  // entries.
  if (is_plain_null(node)) return std::optional<Params>();
  if (node.kind != YamlNodeKind::Mapping) return fail(invalid_type(node, "a map", path));
  Params params;
  for (const auto& [key, value] : node.entries) {
    auto name = read_text(key, path);
    if (!name) return fail(name.error());
    // A repeated key would otherwise overwrite the first one without a word.
    if (params.contains(*name)) {
      return fail(YamlError{"duplicate entry with key " + quote_text(*name), path, key.mark});
    }
    // The path is built from the name before the name is moved into the map.
    auto number = read_number(value, key_path(path, *name));
    if (!number) return fail(number.error());
    params.emplace(std::move(*name), *number);
  }
  return std::optional<Params>(std::move(params));
}

// Writes `out` only on success. T is deduced from both arguments, so a reader's value type must
// equal the type of the field it fills.
template <class T>
Status_ assign(Result<T, YamlError> result, T& out) {
  if (!result) return fail(std::move(result).error());
  out = std::move(*result);
  return Ok{};
}

Status_ read_field(std::size_t field, const YamlNode& value, RuleDef& def) {
  const std::string path(kRuleDefFields[field]);
  switch (field) {
    case 0: return assign(read_text(value, path), def.id);
    case 1: return assign(read_text(value, path), def.engine);
    case 2: return assign(read_optional_text(value, path), def.scope);
    case 3: return assign(read_optional_text(value, path), def.severity);
    case 4: return assign(read_optional_text(value, path), def.intent);
    case 5: return assign(read_optional_text(value, path), def.description);
    case 6: return assign(read_optional_text(value, path), def.rationale);
    case 7: return assign(read_optional_text(value, path), def.docs);
    case 8: return assign(read_optional_text(value, path), def.message);
    case 9: return assign(read_examples(value, path), def.examples);
    case 10: return assign(read_patterns(value, path), def.patterns);
    case 11: return assign(read_allow_context(value, path), def.allow_context);
    case 12:
      if (is_plain_null(value)) return Ok{};
      // read_number yields a plain double, so the optional is filled first to give assign a double
      // to write into. If the read fails, the 0 left here is dropped with the definition.
      def.threshold.emplace();
      return assign(read_number(value, path), *def.threshold);
    case 13: return assign(read_optional_text(value, path), def.metric);
    case 14: return assign(read_params(value, path), def.params);
    case 15: return assign(read_optional_text(value, path), def.direction);
    case 16: return assign(read_optional_text(value, path), def.granularity);
    case 17: return assign(read_optional_text(value, path), def.rubric);
    case 18: return assign(read_text_list(value, path), def.flag_examples);
    case 19: return assign(read_text_list(value, path), def.pass_examples);
    case 20: return assign(read_optional_text(value, path), def.explanation);
    // Reached only when a name is added to kRuleDefFields without a case here.
    default: fatal("read_field: unknown field");
  }
}

}  // namespace

Result<RuleDef, YamlError> read_rule_def(const std::optional<YamlNode>& document) {
  RuleDef def;
  std::bitset<kRuleDefFields.size()> seen;
  // Stays empty when there is no document, so the missing `id` is then reported without a
  // position.
  std::optional<YamlMark> mark;
  if (document) {
    const YamlNode& root = *document;
    mark = root.mark;
    // A blank root is let through, so that it ends in the report of a missing key and not in a
    // type error.
    if (root.kind != YamlNodeKind::Mapping && !is_empty_plain(root)) {
      return fail(invalid_type(root, "struct RuleDef", ""));
    }
    for (const auto& [key, value] : root.entries) {
      auto name = read_field_name(key, "");
      if (!name) return fail(name.error());
      // A linear search; ending at the size of the table means the key is unknown.
      std::size_t field = 0;
      while (field < kRuleDefFields.size() && kRuleDefFields[field] != *name) ++field;
      if (field == kRuleDefFields.size()) {
        std::vector<std::string_view> names(kRuleDefFields.begin(), kRuleDefFields.end());
        return fail(unknown_field(*name, one_of_fields(names), key, ""));
      }
      // Tested before the value is read, as read_field would overwrite what the first occurrence
      // stored.
      if (seen.test(field)) return fail(duplicate_field(*name, key, ""));
      seen.set(field);
      if (auto status = read_field(field, value, def); !status) return fail(status.error());
    }
  }
  // The bits show only that the key was written, so an empty `id` text is not caught here. `id` is
  // reported ahead of `engine` when both are absent.
  if (!seen.test(0)) return fail(missing_field("id", mark, ""));
  if (!seen.test(1)) return fail(missing_field("engine", mark, ""));
  return def;
}

}  // namespace quorvel::core
