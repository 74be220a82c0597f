/*
 * Turns a proposed rule into the text of a rule file and derives the names that go with it.
 * render_mined_rule_file writes the front matter, adds the generated header and has the rule
 * loader parse the result, so a candidate carries both its file text and the definition read from
 * that text. Rule ids and package names come from one slug function, which keeps them to ASCII
 * letters, digits and single hyphens.
 */
#include "learn/generated_rule.h"

#include <utility>

#include <fmt/format.h>

#include "core/rule_file.h"
#include "core/rule_load_error.h"
#include "core/unicode.h"
#include "learn/report_out.h"
#include "learn/yaml_writer.h"

namespace quorvel::learn {

namespace {

// Each run of other characters becomes one hyphen, and none is left at either end: "Don't  Panic!"
// gives don-t-panic. A text with no ASCII letter or digit gives an empty string, which both
// callers replace with a fallback name.
std::string kebab_case(std::string_view text) {
  const std::string lower = core::to_lower(text);
  std::string id;
  for (std::size_t i = 0; i < lower.size();) {
    const core::DecodedChar c = core::decode_utf8(lower, i);
    i += c.length;
    const char32_t cp = c.code_point;
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
      id += static_cast<char>(cp);
    } else if (!id.empty() && id.back() != '-') {
      id += '-';
    }
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  return id;
}

// An absent value adds no key at all, rather than a key with a null.
void add_text(YamlValue::Entries& entries, const char* key, const std::optional<std::string>& value) {
  if (value) entries.emplace_back(key, YamlValue::text(*value));
}

}  // namespace

std::string mined_rule_id(std::string_view text, std::size_t position) {
  std::string id = kebab_case(lossy_utf8(text));
  // `position` counts from zero and the id from one, so a text of symbols only at position 2
  // becomes mined-3.
  if (id.empty()) return fmt::format("mined-{}", position + 1);
  return id;
}

std::string learn_package_name(const std::filesystem::path& out_dir) {
  std::string last;
  for (const auto& component : out_dir.relative_path()) {
    const std::string part = component.string();
    if (part.empty() || part == ".") continue;
    // A ".." clears the name instead of going back to the component before it, so a/b/.. ends as
    // "personal" and not as a.
    last = part == ".." ? std::string() : part;
  }
  std::string name = kebab_case(lossy_utf8(last));
  if (name.empty() || name == "core") return "personal";
  return name;
}

core::Result<std::string> rule_front_matter(const GeneratedRule& rule) {
  YamlValue::Entries entries;
  entries.emplace_back("id", YamlValue::text(rule.id));
  entries.emplace_back("engine", YamlValue::text(rule.engine));
  entries.emplace_back("severity", YamlValue::text(rule.severity));
  entries.emplace_back("description", YamlValue::text(rule.description));
  add_text(entries, "rationale", rule.rationale);
  add_text(entries, "message", rule.message);
  if (!rule.examples.empty()) {
    std::vector<YamlValue> examples;
    for (const MinedExample& example : rule.examples) {
      examples.push_back(YamlValue::mapping({{"bad", YamlValue::text(example.bad)},
                                             {"good", YamlValue::text(example.good)}}));
    }
    entries.emplace_back("examples", YamlValue::sequence(std::move(examples)));
  }
  if (!rule.patterns.empty()) {
    std::vector<YamlValue> patterns;
    for (const GeneratedPattern& pattern : rule.patterns) {
      YamlValue::Entries item{{"pattern", YamlValue::text(pattern.pattern)}};
      add_text(item, "message", pattern.message);
      add_text(item, "suggestion", pattern.suggestion);
      add_text(item, "fix", pattern.fix);
      patterns.push_back(YamlValue::mapping(std::move(item)));
    }
    entries.emplace_back("patterns", YamlValue::sequence(std::move(patterns)));
  }
  add_text(entries, "metric", rule.metric);
  if (rule.params) {
    YamlValue::Entries params;
    for (const auto& [key, number] : *rule.params) params.emplace_back(key, YamlValue::number(number));
    entries.emplace_back("params", YamlValue::mapping(std::move(params)));
  }
  return write_yaml_mapping(YamlValue::mapping(std::move(entries)));
}

core::Result<RuleCandidate> render_mined_rule_file(GeneratedRule rule, std::string_view origin) {
  // remove_stale_rules keeps files by the same id plus ".md", so a change to this naming must be
  // made there too.
  std::string path = fmt::format("rules/{}.md", rule.id);
  auto yaml = rule_front_matter(rule);
  if (!yaml) return core::fail(yaml.error());
  std::string text = fmt::format("---\n{}---\n\n{}", *yaml, kGeneratedHeader);
  auto def = core::parse_rule_file(path, text);
  if (!def) return core::fail_message(core::display_load_error(def.error()));
  // The id is moved only here, after the path and the front matter have been built from it.
  return RuleCandidate{std::move(def).value(), std::move(rule.id), std::move(path), std::move(text),
                       std::string(origin)};
}

}  // namespace quorvel::learn
