/*
 * Turns the model's blocks and the judge specs into ready requests. Prose blocks are first merged
 * into sections, then each section is paired with the section-level specs, and the whole text with
 * the document-level ones. Every pairing goes through the same builder, which hashes the text with
 * a JSON form of the specs and separately writes the readable prompt. The two forms of a spec are
 * independent, so a field added to one does not appear in the other. The first digest failure
 * abandons the whole plan.
 */
#include "core/judge_chunks.h"

#include <optional>

#include "core/engines/inferential.h"
#include "core/fatal.h"
#include "core/json_string.h"
#include "core/result.h"
#include "core/rule_kinds.h"
#include "core/segment.h"
#include "core/sha256.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

constexpr std::string_view kPromptIntro =
    "You are a strict legal-writing reviewer. Evaluate the text below against each rule. Only report real "
    "violations.\n\n";

// The model-access layer parses answers by this contract; its wording is part
// of the program's behaviour and of every cached answer's key.
constexpr std::string_view kAnswerContract =
    "Respond with ONLY a JSON array (no prose, no code fences). Each element must be an object of the form "
    "{\"rule\": \"<one of the rule ids above>\", \"quote\": \"<excerpt copied VERBATIM from the text>\", "
    "\"explanation\": \"<one short sentence stating the violation>\", \"confidence\": <number between 0.0 and "
    "1.0>, \"suggested_rewrite\": \"<replacement text>\" or null}"
    ". The quote must appear verbatim in the text. Report ONLY violations: never emit an object stating that a "
    "rule is satisfied, not violated, or not present. If nothing violates any rule, respond with exactly []. "
    "Example \u2014 for the clean text "
    "\"The parties shall meet on the first business day of each month.\""
    " the entire correct response is:\n[]";

void append_checked_json_string(std::string& out, std::string_view text) {
  // Texts reach the core as valid UTF-8; anything else here is a broken
  // invariant, not a value to write.
  if (!is_valid_utf8(text)) fatal("RubricFragment serializes to JSON");
  append_json_string(out, text);
}

void append_json_strings(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_checked_json_string(out, texts[i]);
  }
  out.push_back(']');
}

// These bytes are hashed, so key order, spacing and the names of severities and granularities all
// count: reordering two keys changes the digest of every chunk.
void append_fragment(std::string& out, const JudgeSpec& spec) {
  out += "{\"rule\":";
  append_checked_json_string(out, spec.rule_id);
  out += ",\"severity\":";
  append_checked_json_string(out, severity_name(spec.severity));
  out += ",\"granularity\":";
  append_checked_json_string(out, granularity_name(spec.granularity));
  out += ",\"rubric\":";
  append_checked_json_string(out, spec.rubric);
  out += ",\"flag_examples\":";
  append_json_strings(out, spec.flag_examples);
  out += ",\"pass_examples\":";
  append_json_strings(out, spec.pass_examples);
  out.push_back('}');
}

// The heading is written even when there are no examples, so each rule has the same layout in the
// prompt.
void append_examples(std::string& out, std::string_view heading, const std::vector<std::string>& examples) {
  out += heading;
  for (const std::string& example : examples) {
    out += "- ";
    out += example;
    out.push_back('\n');
  }
}

// Rule texts go in as they are, without the JSON escaping that append_fragment applies, because
// this form is read as plain text.
void append_rule(std::string& out, const JudgeSpec& spec) {
  out += "Rule `";
  out += spec.rule_id;
  out += "` (severity: ";
  out += severity_name(spec.severity);
  out += ", granularity: ";
  out += granularity_name(spec.granularity);
  out += "):\nRubric: ";
  out += spec.rubric;
  out.push_back('\n');
  append_examples(out, "Flag examples (violations):\n", spec.flag_examples);
  append_examples(out, "Pass examples (acceptable, do NOT flag):\n", spec.pass_examples);
  out.push_back('\n');
}

std::string judge_prompt(std::string_view section, const JudgeSpecRefs& specs) {
  std::string out(kPromptIntro);
  for (const JudgeSpec* spec : specs) append_rule(out, *spec);
  out += "Text to evaluate:\n<<<\n";
  out += section;
  out += "\n>>>\n\n";
  out += kAnswerContract;
  return out;
}

bool is_prose(const Block& block) { return block.kind == BlockKind::Paragraph || block.kind == BlockKind::ListItem; }

// A run of prose blocks that may still grow.
struct Run {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t chars = 0;  // inside the blocks only, not the gaps between them
};

// Whether the block can extend the run. A run of 700 characters takes a block of 500, reaching
// exactly 1200, but not one of 501. The order test comes before the gap is cut out, so the span
// from run.end to block.start is never reversed. Text in the gap that is not blank keeps the two
// apart.
bool joins(std::string_view text, const Run& run, const Block& block, std::uint64_t block_chars) {
  if (run.chars + block_chars > kMaxSectionChars || block.start < run.end) return false;
  return is_blank(span_text({run.end, block.start}, text));
}

// Keeps at most one open run and closes it at a block that is not prose, at a prose block that
// does not join, and after the last block. A section reaches from its first block's start to its
// last block's end, gaps included, so two blocks of 600 characters with a two-character gap give a
// section of 1202.
std::vector<Span> plan_sections(std::string_view text, const TextModel& model) {
  std::vector<Span> sections;
  std::optional<Run> run;
  for (const Block& block : model.blocks()) {
    if (!is_prose(block)) {
      if (run) sections.push_back({run->start, run->end});
      run.reset();
      continue;
    }
    // Counted in characters, while the block offsets are bytes, so accented text gets the same
    // room as plain ASCII.
    const std::uint64_t chars = char_count(span_text({block.start, block.end}, text));
    if (run && joins(text, *run, block, chars)) {
      run->end = block.end;
      run->chars += chars;
      continue;
    }
    if (run) sections.push_back({run->start, run->end});
    // A new run takes its first block whatever its length. One of 1500 characters is already over
    // the limit, so nothing joins it and it becomes a section by itself.
    run = Run{.start = block.start, .end = block.end, .chars = chars};
  }
  if (run) sections.push_back({run->start, run->end});
  return sections;
}

}  // namespace

std::string rubric_fragments_json(const JudgeSpecRefs& specs) {
  std::string out = "[";
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_fragment(out, *specs[i]);
  }
  out.push_back(']');
  return out;
}

Result<JudgeChunk, std::string> build_judge_prompt(std::uint64_t start, std::uint64_t end, std::string_view section,
                                                   const JudgeSpecRefs& specs) {
  auto rubric_digest = sha256_hex(rubric_fragments_json(specs));
  if (!rubric_digest) return fail(std::move(rubric_digest).error());
  // The rubric digest and the version follow the section at a fixed total length, so different
  // pairs of section and rules cannot run together into the same input. The offsets are left out:
  // a section that only moved within the text keeps its digest.
  std::string digest_input(section);
  digest_input += *rubric_digest;
  digest_input += kJudgeDigestVersion;
  auto digest = sha256_hex(digest_input);
  if (!digest) return fail(std::move(digest).error());

  JudgeChunk chunk{.text = std::string(section), .span = {start, end}};
  chunk.rule_ids.reserve(specs.size());
  // Same order as the rules in the prompt, since both loops walk `specs`.
  for (const JudgeSpec* spec : specs) chunk.rule_ids.push_back(spec->rule_id);
  chunk.prompt = judge_prompt(section, specs);
  chunk.digest = std::move(*digest);
  return chunk;
}

Result<std::vector<JudgeChunk>, std::string> plan_judge_chunks(std::string_view text, const TextModel& model,
                                                               const JudgeSpecRefs& specs) {
  std::vector<JudgeChunk> chunks;
  const JudgeSpecRefs section_specs = section_judge_specs(specs);
  if (!section_specs.empty()) {
    for (const Span span : plan_sections(text, model)) {
      const std::string_view section = span_text(span, text);
      // A blank section holds nothing to judge and would cost a request.
      if (is_blank(section)) continue;
      auto chunk = build_judge_prompt(span.start, span.end, section, section_specs);
      if (!chunk) return fail(std::move(chunk).error());
      chunks.push_back(std::move(*chunk));
    }
  }
  // Independent of the sections: a text with only headings or code yields no section chunk but
  // still gets this one.
  const JudgeSpecRefs document_specs = document_judge_specs(specs);
  if (!document_specs.empty() && !is_blank(text)) {
    auto chunk = build_judge_prompt(0, text.size(), text, document_specs);
    if (!chunk) return fail(std::move(chunk).error());
    chunks.push_back(std::move(*chunk));
  }
  return chunks;
}

}  // namespace quorvel::core
