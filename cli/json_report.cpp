#include "cli/json_report.h"

namespace quorvel::cli {
namespace {

void write_fix(JsonWriter& json, const core::Fix& fix) {
  json.key("fix");
  json.begin_object();
  json.key("edits");
  json.begin_array();
  for (const auto& edit : fix.edits) {
    json.begin_object();
    write_json_span(json, "range", edit.range);
    json.key("replacement");
    json.string_value(edit.replacement);
    json.end_object();
  }
  json.end_array();
  json.key("applicability");
  json.string_value(core::applicability_name(fix.applicability));
  json.end_object();
}

void write_optional_unsigned(JsonWriter& json, std::string_view name,
                             const std::optional<std::uint64_t>& value) {
  if (!value) return;
  json.key(name);
  json.unsigned_value(*value);
}

void write_diagnostic(JsonWriter& json, const core::Finding& finding) {
  json.begin_object();
  json.key("ruleId");
  json.string_value(finding.rule_id);
  json.key("severity");
  json.string_value(core::severity_name(finding.severity));
  json.key("tier");
  json.string_value(core::tier_name(finding.tier));
  json.key("intent");
  json.string_value(core::intent_name(finding.intent));
  write_json_span(json, "span", finding.span);
  json.key("message");
  json.string_value(finding.message);
  json.key("line");
  json.unsigned_value(finding.line);
  json.key("column");
  json.unsigned_value(finding.column);
  write_optional_unsigned(json, "endLine", finding.end_line);
  write_optional_unsigned(json, "endColumn", finding.end_column);
  json.key("excerpt");
  json.string_value(finding.excerpt);
  if (finding.suggestion) {
    json.key("suggestion");
    json.string_value(*finding.suggestion);
  }
  write_optional_unsigned(json, "weight", finding.weight);
  if (finding.confidence) {
    json.key("confidence");
    json.float32_value(*finding.confidence);
  }
  if (finding.fix) write_fix(json, *finding.fix);
  json.end_object();
}

void write_judge(JsonWriter& json, const core::JudgeStats& judge) {
  json.key("judge");
  json.begin_object();
  json.key("chunks");
  json.unsigned_value(judge.chunks);
  json.key("cacheHits");
  json.unsigned_value(judge.cache_hits);
  json.key("chunksFailed");
  json.unsigned_value(judge.chunks_failed);
  json.key("grounded");
  json.unsigned_value(judge.grounded);
  json.key("hallucinated");
  json.begin_object();
  for (const auto& [rule_id, count] : judge.hallucinated) {
    json.key(rule_id);
    json.unsigned_value(count);
  }
  json.end_object();
  json.end_object();
}

}  // namespace

void write_json_span(JsonWriter& json, std::string_view name, const core::Span& span) {
  json.key(name);
  json.begin_object();
  json.key("start");
  json.unsigned_value(span.start);
  json.key("end");
  json.unsigned_value(span.end);
  json.end_object();
}

void write_json_report(JsonWriter& json, const core::LintResult& result) {
  json.begin_object();
  json.key("diagnostics");
  json.begin_array();
  for (const auto& finding : result.findings) write_diagnostic(json, finding);
  json.end_array();
  json.key("stats");
  json.begin_object();
  json.key("wordCount");
  json.unsigned_value(result.words);
  json.key("sentenceCount");
  json.unsigned_value(result.sentences);
  json.key("score");
  json.signed_value(result.score);
  json.end_object();
  if (result.judge) write_judge(json, *result.judge);
  json.end_object();
}

core::Result<std::string> to_pretty_json(const core::LintResult& result) {
  std::string out;
  out.reserve(128);
  JsonWriter json(out);
  write_json_report(json, result);
  if (!json.ok()) return core::fail_message("the lint result holds text that is not valid UTF-8");
  return out;
}

}  // namespace quorvel::cli
