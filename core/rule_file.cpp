/*
 * Chains the steps from a rule file to a checked RuleDef, and the first step that fails supplies
 * the one error returned. load_rule_file reads the text and passes it to parse_rule_file, which
 * runs parse_rule_file_unbuilt and then validate_rule_def.
 */
#include "core/rule_file.h"

#include "core/file_io.h"
#include "core/rule_text.h"
#include "core/unicode.h"
#include "core/validate.h"
#include "core/yaml_reader.h"

namespace quorvel::core {

Result<RuleDef, RuleLoadError> parse_rule_file(std::string_view path, std::string_view text) {
  auto def = parse_rule_file_unbuilt(path, text);
  if (!def) return def;
  if (auto status = validate_rule_def(path, *def); !status) return fail(std::move(status).error());
  return def;
}

Result<RuleDef, RuleLoadError> parse_rule_file_unbuilt(std::string_view path, std::string_view text) {
  // Files arrive checked; a text handed over in memory may not be.
  if (!is_valid_utf8(text)) return fail(RuleLoadError::yaml(std::string(path), "file is not valid UTF-8"));
  auto front = split_front_matter(path, text);
  if (!front) return fail(std::move(front).error());
  auto document = read_yaml(front->yaml);
  if (!document) return fail(yaml_error_to_load_error(path, document.error()));
  auto def = read_rule_def(*document);
  if (!def) return fail(yaml_error_to_load_error(path, def.error()));
  // Must come before check_common_keys, so that the checks see what the body supplied. The body
  // lines are views into `text`; merging copies them into strings, so the definition can outlive
  // the text.
  merge_body(*def, front->body);
  if (auto status = check_common_keys(path, *def); !status) return fail(std::move(status).error());
  return std::move(*def);
}

Result<RuleDef, RuleLoadError> load_rule_file(const std::filesystem::path& path) {
  // The same text names the file in read errors and in parse errors.
  const std::string display = path.string();
  auto text = read_utf8_file(path, display);
  if (!text) return fail(std::move(text).error());
  return parse_rule_file(display, *text);
}

Result<std::string, RuleLoadError> read_utf8_file(const std::filesystem::path& path, const std::string& display) {
  auto text = read_file(path, {.require_utf8 = true});
  if (!text) return fail(RuleLoadError::io(display, to_string(text.error())));
  return std::move(*text);
}

}  // namespace quorvel::core
