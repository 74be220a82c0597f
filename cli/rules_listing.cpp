/*
 * Turns the loaded rules into padded text or JSON and writes that to standard output.
 * run_rules_listing supplies the working folder to rules_listing_output, which discovers the
 * configuration, builds the registry from it and hands the rules to one of the two forms. Warnings
 * travel in an out parameter beside the result, so they are shown whether or not the listing could
 * be made. The output is complete as one string before it is written, so a failure while building
 * it prints no half listing.
 */
#include "cli/rules_listing.h"

#include <system_error>

#include "cli/rules_command.h"
#include "cli/output.h"
#include "cli/terminal_text.h"
#include "config/discovery.h"
#include "core/rule_kinds.h"
#include "core/types.h"
#include "core/unicode.h"
#include "flow/rule_registry.h"

namespace quorvel::cli {

namespace {

// Spaces that bring a text of `shown` characters up to `width`; none when it
// already fills the column.
std::string column_padding(std::string_view shown, std::size_t width) {
  // Compared before subtracting because both are unsigned: a 40-character id in the 36-wide column
  // must give 0, not a huge wrapped count.
  const std::uint64_t count = core::char_count(shown);
  return std::string(count < width ? width - count : 0, ' ');
}

bool wants_json(const Cli& cli) {
  // Null when no subcommand was given or another one was chosen; both count as text output.
  const Rules* rules = cli.command ? std::get_if<Rules>(&*cli.command) : nullptr;
  return rules != nullptr && rules->json;
}

std::string listing_text(const std::vector<const core::Rule*>& rules, const ReportStyle& style) {
  std::string text;
  for (const core::Rule* rule : rules) {
    text += rule_listing_line(*rule, style);
    text += '\n';
  }
  return text;
}

}  // namespace

std::string_view rule_json_id(std::string_view id) {
  // Splits at the first slash only: "core/a/b" gives "a/b". The result is a view into the caller's
  // string and must not outlive it.
  const std::size_t slash = id.find('/');
  return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

void rule_examples_json(JsonWriter& json, const std::vector<core::RuleExample>& examples) {
  json.begin_array();
  for (const core::RuleExample& example : examples) {
    json.begin_object();
    json.key("bad");
    json.string_value(example.bad);
    json.key("good");
    json.string_value(example.good);
    json.end_object();
  }
  json.end_array();
}

void rule_json(JsonWriter& json, const core::Rule& rule) {
  json.begin_object();
  json.key("id");
  json.string_value(rule_json_id(rule.id));
  json.key("meta");
  json.begin_object();
  json.key("tier");
  json.string_value(core::tier_name(rule.tier));
  json.key("scope");
  json.string_value(core::scope_name(rule.scope));
  json.key("severity");
  json.string_value(core::severity_name(rule.severity));
  json.key("intent");
  json.string_value(core::intent_name(rule.intent));
  json.key("description");
  json.string_value(rule.description);
  json.key("docsUrl");
  json.string_value(rule.docs_url);
  json.key("examples");
  rule_examples_json(json, rule.examples);
  // Left out when absent rather than written as null, so a reader has to test for the key.
  if (rule.rationale) {
    json.key("rationale");
    json.string_value(*rule.rationale);
  }
  if (rule.explanation) {
    json.key("explanation");
    json.string_value(*rule.explanation);
  }
  json.end_object();
  json.end_object();
}

core::Result<std::string> rules_json(const std::vector<const core::Rule*>& rules) {
  std::string out;
  JsonWriter json(out);
  json.begin_array();
  for (const core::Rule* rule : rules) rule_json(json, *rule);
  json.end_array();
  // Asked once after the last rule, so one bad text fails the whole array instead of dropping a
  // single rule.
  if (!json.ok()) return core::fail_message("a rule holds text that is not valid UTF-8");
  return out;
}

std::string rule_listing_line(const core::Rule& rule, const ReportStyle& style) {
  // Ids and descriptions come from rule files, which may hold control
  // characters; on a terminal they are shown escaped and padded as shown.
  const std::string id = shown_text(style.escape_controls, rule.id);
  const std::string_view severity = core::severity_name(rule.severity);
  std::string line = bold_when_color(style.color, id);
  // Measured on `id`, not on `line`, whose colour codes would count as characters. A 20-character
  // id gets 16 spaces here plus the separator below.
  line += column_padding(id, kRuleIdColumn);
  // Added even when the id overflows its column, so id and severity never run together.
  line += ' ';
  line += paint_by_severity(rule.severity, severity, style.color);
  line += column_padding(severity, kSeverityColumn);
  line += ' ';
  line += shown_text(style.escape_controls, rule.description);
  return line;
}

core::Result<std::string> rules_listing_output(const Cli& cli, const std::filesystem::path& cwd,
                                               const ReportStyle& style, core::Warnings& warnings) {
  auto found = config::discover_config(cwd);
  if (!found) {
    warnings = found.error().warnings;
    return core::fail(found.error().error);
  }
  warnings = found->warnings;
  auto built = flow::build_rule_registry(found->options, found->config_dir, cli.rule_dir);
  if (!built) return core::fail(built.error());
  // Appended, so the discovery's warnings stay in front of the registry build's.
  warnings.insert(warnings.end(), built->warnings.begin(), built->warnings.end());
  // These are pointers, so `built` has to stay alive until the text or JSON is finished; the
  // returned string owns its own copy.
  const std::vector<const core::Rule*> rules = core::registry_rules(built->registry);
  if (!wants_json(cli)) return listing_text(rules, style);
  auto json = rules_json(rules);
  if (!json) return core::fail(json.error());
  *json += '\n';
  return json;
}

Outcome run_rules_listing(const Cli& cli) {
  // With an error code, a working folder that no longer exists becomes a failure message instead
  // of an exception.
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return core::fail_message(error.message());
  core::Warnings warnings;
  auto output = rules_listing_output(cli, cwd, report_style(), warnings);
  show_warnings(warnings);
  if (!output) return core::fail(output.error());
  if (auto written = write_stdout(*output); !written) return core::fail(written.error());
  return 0;
}

}  // namespace quorvel::cli
