/*
 * Writes a lint result as one JSON document: the diagnostics, the statistics and, when a judge
 * ran, its figures. It works in two passes. The first checks the quoted texts for valid UTF-8
 * before any output exists; the second writes through a JsonWriter into the stream's buffer, which
 * can be handed on after each diagnostic. That order matters because a piece already passed on
 * cannot be taken back. The string version wraps the streaming one and returns either the whole
 * document or an error.
 */
#include "cli/json_report.h"

#include <string>

#include "core/fatal.h"

namespace quorvel::cli {
namespace {

constexpr std::string_view kNotUtf8 = "the lint result holds text that is not valid UTF-8";

// Every text the report quotes, each shared excerpt once.
bool holds_only_utf8(const core::LintResult& result) {
  // Excerpts are compared by address and length, not by content, which costs the same for any
  // length. Equal text stored elsewhere is simply checked again.
  std::string_view last_excerpt;
  for (const core::Finding& finding : result.findings) {
    if (!is_quotable_json(finding.rule_id) || !is_quotable_json(finding.message)) return false;
    if (finding.suggestion && !is_quotable_json(*finding.suggestion)) return false;
    if (finding.fix) {
      for (const auto& edit : finding.fix->edits) {
        if (!is_quotable_json(edit.replacement)) return false;
      }
    }
    const std::string_view excerpt = finding.excerpt;
    const bool same_excerpt = excerpt.data() == last_excerpt.data() && excerpt.size() == last_excerpt.size();
    if (!same_excerpt && !is_quotable_json(excerpt)) return false;
    last_excerpt = excerpt;
  }
  if (result.judge) {
    // These ids become object keys in write_judge, so they need the same check as the values.
    for (const auto& [rule_id, count] : result.judge->hallucinated) {
      if (!is_quotable_json(rule_id)) return false;
    }
  }
  return true;
}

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

// An absent value leaves the key out altogether instead of writing null.
void write_optional_unsigned(JsonWriter& json, std::string_view name,
                             const std::optional<std::uint64_t>& value) {
  if (!value) return;
  json.key(name);
  json.unsigned_value(*value);
}

// The quoted form of the last excerpt written: the findings on one line share
// it, and a long line with many findings would otherwise be checked and
// escaped once per finding.
struct QuotedExcerpt {
  // Points into the finding's excerpt without owning it, so the cache must not outlive the lint
  // result it was filled from.
  const char* data = nullptr;
  std::size_t size = 0;
  std::string quoted;
  // Tells an unused cache from one that holds an empty excerpt, since a null pointer and size 0
  // could otherwise match.
  bool filled = false;
};

void write_excerpt(JsonWriter& json, const core::SharedText& excerpt, QuotedExcerpt& last) {
  const std::string_view text = excerpt;
  // Ten findings in a row that share one excerpt quote it once and reuse the result nine times; a
  // different excerpt in between replaces the cached one.
  if (!last.filled || text.data() != last.data || text.size() != last.size) {
    last.quoted.clear();
    if (!append_quoted_json(last.quoted, text)) {
      // The cached text was already cleared and its quoting failed, so the next finding must not
      // reuse it even if its address and size match.
      last.filled = false;
      json.string_value(text);  // marks the document as wrong
      return;
    }
    last.data = text.data();
    last.size = text.size();
    last.filled = true;
  }
  json.quoted_string_value(last.quoted);
}

void write_diagnostic(JsonWriter& json, const core::Finding& finding, QuotedExcerpt& last_excerpt) {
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
  write_excerpt(json, finding.excerpt, last_excerpt);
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
  // Written even when there are no entries, so a judge object always has this key, if need be with
  // an empty object.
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

core::Status<> stream_pretty_json(const core::LintResult& result, ReportStream& out) {
  // Pieces go out as the document is written, so nothing may fail past this.
  if (!holds_only_utf8(result)) return core::fail_message(std::string(kNotUtf8));
  JsonWriter json(out.text());
  json.begin_object();
  json.key("diagnostics");
  json.begin_array();
  // Lives outside the loop so that neighbouring findings can share the quoted form.
  QuotedExcerpt last_excerpt;
  for (const auto& finding : result.findings) {
    write_diagnostic(json, finding, last_excerpt);
    // The array is still open here, so a piece handed on may end in the middle of the document;
    // only all pieces together are valid JSON.
    if (auto passed = out.pass_if_full(); !passed) return passed;
  }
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
  // Without judge figures the key is missing, which sets a purely local lint apart from a judged
  // one with zero counts.
  if (result.judge) write_judge(json, *result.judge);
  json.end_object();
  // Earlier pieces may already have left the buffer, so a quoting failure at this point is treated
  // as a broken internal assumption, not as an ordinary error for the caller.
  if (!json.ok()) core::fatal("stream_pretty_json: a text passed the UTF-8 check and failed to quote");
  // The end of the document may still be buffered; the caller has to call finish() on the stream,
  // as to_pretty_json does.
  return core::Ok{};
}

core::Result<std::string> to_pretty_json(const core::LintResult& result) {
  std::string json;
  ReportStream out(append_to(json));
  // On failure the partly filled string is dropped and only the error is returned.
  if (auto streamed = stream_pretty_json(result, out); !streamed) return core::fail(streamed.error());
  if (auto finished = out.finish(); !finished) return core::fail(finished.error());
  return json;
}

}  // namespace quorvel::cli
