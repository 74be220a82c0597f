/*
 * Follows judged rules from their definitions to finished prompts. Engines built from a registry
 * yield judge specs, which split into section rules and document rules; planning groups a text's
 * prose blocks into chunks for the former and adds one whole-text chunk for the latter. Building a
 * prompt also yields a digest over the section and the rules. Specs are passed on as pointers, so
 * the objects behind them must outlive the calls that use them.
 */
#include "core/judge_chunks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_package.h"
#include "core/dispatch.h"
#include "core/engines/inferential.h"
#include "core/segment.h"
#include "core/sha256.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so this stays outside the one below. Failures then show spans as [0,9).
void PrintTo(const Span& s, std::ostream* out) { *out << "[" << s.start << "," << s.end << ")"; }

namespace {

using testing::rules_from;

// An inferential rule's front matter; `extra` adds keys such as granularity.
std::string inferential_rule(const std::string& id, const std::string& extra = "") {
  // The extra text is pasted between two keys, so it must be empty or end with a line break.
  return "id: " + id + "\nengine: inferential\ndescription: Judged.\n" + extra +
         "rubric: Flag it.\nflag_examples: [f1, f2, f3]\npass_examples: [p1, p2, p3]\n";
}

std::vector<std::string> rule_ids_of(const std::vector<RuleJudgeSpec>& specs) {
  std::vector<std::string> out;
  for (const RuleJudgeSpec& s : specs) out.push_back(s.spec.rule_id);
  return out;
}

std::vector<std::string> rule_ids_of(const JudgeSpecRefs& specs) {
  std::vector<std::string> out;
  for (const JudgeSpec* s : specs) out.push_back(s->rule_id);
  return out;
}

// The phrase rule has no judge spec and so adds nothing to the collected list. The inferential
// rule has one but reports no granularity of its own to run at.
TEST(JudgeSpecs, InferentialEngineCarriesItsRulesSpecAndNoStep) {
  const RuleRegistry registry = rules_from({
      "id: p\nengine: phrase\npatterns: [shall]\n",
      "id: v\nengine: inferential\nscope: prose\nintent: style\ndescription: Judged.\ngranularity: paragraph\n"
      "rubric: \"Flag it.\\nTwice.\"\nflag_examples: [f1, f2, f3]\npass_examples: [p1, p2, p3]\n",
  });
  // The override names the rule as "v", without the "t/" prefix that its id carries in the spec;
  // the Error expected below comes from here.
  const LintOptions options{.severity = std::map<std::string, Severity>{{"v", Severity::Error}}};
  const EngineList engines = build_engines(registry, options);
  ASSERT_EQ(engines.size(), 2U);
  EXPECT_EQ(engines[0]->judge_spec(), nullptr);
  EXPECT_EQ(engines[1]->granularity(), GranularityFlags{});

  const std::vector<RuleJudgeSpec> specs = collect_judge_specs(engines);
  ASSERT_EQ(specs.size(), 1U);
  EXPECT_EQ(specs[0], (RuleJudgeSpec{.intent = Intent::Style,
                                     .scope = Scope::Prose,
                                     .spec = JudgeSpec{.rule_id = "t/v",
                                                       .rubric = "Flag it.\nTwice.",
                                                       .flag_examples = {"f1", "f2", "f3"},
                                                       .pass_examples = {"p1", "p2", "p3"},
                                                       .severity = Severity::Error,
                                                       .granularity = Granularity::Paragraph}}));
}

// Sentence and paragraph rules go to the section list and document rules to the other, each in
// registry order. Rule "d" sets no granularity and lands among the section rules.
TEST(JudgeSpecs, SplitsByGranularityInRegistryOrderAndSkipsDisabledRules) {
  const RuleRegistry registry = rules_from({
      inferential_rule("a", "granularity: sentence\n"),
      inferential_rule("b", "granularity: document\n"),
      inferential_rule("c", "granularity: paragraph\n"),
      inferential_rule("d"),
      inferential_rule("off", "granularity: document\n"),
  });
  const LintOptions options{.disable = std::vector<std::string>{"off"}};
  // The engine list is a temporary that is gone after this statement, so the specs must hold what
  // the checks below read.
  const std::vector<RuleJudgeSpec> specs = collect_judge_specs(build_engines(registry, options));
  EXPECT_EQ(rule_ids_of(specs), (std::vector<std::string>{"t/a", "t/b", "t/c", "t/d"}));
  // The refs, and the two lists split from them, hold pointers to JudgeSpec objects, so specs has
  // to stay alive and unmoved while they are in use.
  const JudgeSpecRefs refs = judge_spec_refs(specs);
  EXPECT_EQ(rule_ids_of(section_judge_specs(refs)), (std::vector<std::string>{"t/a", "t/c", "t/d"}));
  EXPECT_EQ(rule_ids_of(document_judge_specs(refs)), (std::vector<std::string>{"t/b"}));
}

TEST(JudgeSpecs, BuiltInInferentialRulesCarryTheirRubricsFromTheRuleBody) {
  const std::vector<RuleJudgeSpec> specs = collect_judge_specs(build_engines(load_builtin_package(), {}));
  // This pins both the set and the order of the built-in judged rules, so adding one means
  // changing this list. Being an ASSERT, it also guards the indexing below.
  ASSERT_EQ(rule_ids_of(specs), (std::vector<std::string>{"core/empty-hedge", "core/padded-elaboration"}));
  EXPECT_EQ(specs[0].spec.granularity, Granularity::Sentence);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the rubric begins with these words.
  EXPECT_EQ(specs[0].spec.rubric.rfind("Flag a sentence when it hedges", 0), 0U);
  EXPECT_EQ(specs[0].spec.flag_examples.size(), 4U);
  EXPECT_EQ(specs[0].spec.pass_examples.size(), 4U);
  EXPECT_EQ(specs[1].spec.granularity, Granularity::Paragraph);
}

// These specs live at namespace scope because the case tables below store their addresses.
const JudgeSpec kSentenceSpec{.rule_id = "t/s", .rubric = "R.", .granularity = Granularity::Sentence};
const JudgeSpec kParagraphSpec{.rule_id = "t/p", .rubric = "R.", .granularity = Granularity::Paragraph};
const JudgeSpec kDocumentSpec{.rule_id = "t/d", .rubric = "R.", .granularity = Granularity::Document};

std::vector<Span> spans_of(const std::vector<JudgeChunk>& chunks) {
  std::vector<Span> out;
  for (const JudgeChunk& c : chunks) out.push_back(c.span);
  return out;
}

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Neighbouring prose blocks join while their characters add up to at most 1200 and the gap between
// them is white space. So 600 and 600 join, but 601 and 600 do not, and a block that is too long
// by itself stays whole.
TEST(PlanJudgeChunks, GroupsProseBlocksIntoSections) {
  struct Case {
    const char* name;
    std::string text;
    bool markdown = false;
    // Spans are byte offsets and include the gaps, although the size limit counts neither bytes
    // nor gaps. Two runs of 600 two-byte letters count as 1200 characters, yet their span is 1200
    // + 2 + 1200 = 2402 bytes long.
    std::vector<Span> sections;
  };
  // What lies in the gap decides a join between short blocks: a list marker, heading or table
  // closes the run, while the two-space indent inside one list item is white space and does not.
  const std::vector<Case> cases = {
      {.name = "700 and 600 characters exceed the size",
       .text = repeat("a", 700) + "\n\n" + repeat("b", 600),
       .sections = {{0, 700}, {702, 1302}}},
      {.name = "500, 500 and 200 join; the gaps do not count",
       .text = repeat("a", 500) + "\n\n" + repeat("b", 500) + "\n\n" + repeat("c", 200),
       .sections = {{0, 1204}}},
      {.name = "exactly the size joins",
       .text = repeat("a", 600) + "\n\n" + repeat("b", 600),
       .sections = {{0, 1202}}},
      {.name = "one over the size does not",
       .text = repeat("a", 601) + "\n\n" + repeat("b", 600),
       .sections = {{0, 601}, {603, 1203}}},
      {.name = "a long paragraph stands alone, unsplit",
       .text = repeat("a", 1500) + "\n\n" + repeat("b", 10),
       .sections = {{0, 1500}, {1502, 1512}}},
      {.name = "characters, not bytes, are counted",
       .text = repeat("\u00e9", 600) + "\n\n" + repeat("\u00e8", 600),
       .sections = {{0, 2402}}},
      {.name = "a heading closes the run",
       .text = "Para one.\n\n# Head\n\nPara two.\n",
       .markdown = true,
       .sections = {{0, 9}, {19, 28}}},
      {.name = "a list marker in the gap is not white space",
       .text = "Intro paragraph here.\n- item one\n- item two\n",
       .markdown = true,
       .sections = {{0, 21}, {24, 32}, {35, 43}}},
      {.name = "paragraphs of one list item join",
       .text = "- first para of item.\n\n  second para of item.\n",
       .markdown = true,
       .sections = {{2, 45}}},
      {.name = "block quote paragraphs are no section",
       .text = "Para one.\n\n> quoted para.\n>\n> second quoted.\n\nPara two.\n",
       .markdown = true,
       .sections = {{0, 9}, {46, 55}}},
      {.name = "a table in the gap closes the run",
       .text = "Para one.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPara two.\n",
       .markdown = true,
       .sections = {{0, 9}, {42, 51}}},
      {.name = "headings and code only", .text = "# Head\n\n```\ncode\n```\n", .markdown = true},
      {.name = "empty text", .text = ""},
      {.name = "white space only", .text = " \n\n\t\u3000\n"},
  };
  // Two section rules of different granularity share the same chunks; they do not lead to separate
  // plans.
  const JudgeSpecRefs specs = {&kSentenceSpec, &kParagraphSpec};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<JudgeChunk> chunks = plan_judge_chunks(c.text, segment_text(c.text, c.markdown), specs).value();
    EXPECT_EQ(spans_of(chunks), c.sections);
    for (const JudgeChunk& chunk : chunks) {
      // The chunk carries the exact slice of the source, separators between joined paragraphs
      // included, so offsets within it map back by adding the span's start.
      EXPECT_EQ(chunk.text, c.text.substr(chunk.span.start, chunk.span.end - chunk.span.start));
      EXPECT_EQ(chunk.rule_ids, (std::vector<std::string>{"t/s", "t/p"}));
    }
  }
}

TEST(PlanJudgeChunks, DropsSectionsThatAreBlank) {
  // Segmentation trims its blocks, so only hand-made blocks can be blank.
  const std::string text = " \t \n\n# H\n\nReal.";
  TextModel model(text.size());
  // Bytes 0 to 3 are a space, a tab and a space. The heading at [7,8) keeps this block from
  // joining "Real.", so it would form a blank section of its own.
  model.add_block(BlockKind::Paragraph, 0, 3);
  model.add_block(BlockKind::Heading, 7, 8);
  model.add_block(BlockKind::Paragraph, 10, 15);
  EXPECT_EQ(spans_of(plan_judge_chunks(text, model, {&kSentenceSpec}).value()), (std::vector<Span>{{10, 15}}));
}

// The document chunk comes last even when its rule is listed first, and it covers the whole text,
// headings included: [0,23) after [0,6) and [16,23). Blank text gives no chunk even for a document
// rule.
TEST(PlanJudgeChunks, AddsOneDocumentChunkAfterTheSections) {
  struct Case {
    const char* name;
    std::string text;
    JudgeSpecRefs specs;
    std::vector<Span> spans;
    // Runs parallel to spans: entry i lists the rules that judge chunk i, so a section names no
    // document rule and the document chunk no section rule.
    std::vector<std::vector<std::string>> rule_ids;
  };
  const std::string prose = "First.\n\n# Head\n\nSecond.";
  const std::vector<Case> cases = {
      {.name = "sections, then the whole text for document rules",
       .text = prose,
       .specs = {&kDocumentSpec, &kSentenceSpec},
       .spans = {{0, 6}, {16, 23}, {0, 23}},
       .rule_ids = {{"t/s"}, {"t/s"}, {"t/d"}}},
      {.name = "no section rules: no sections",
       .text = prose,
       .specs = {&kDocumentSpec},
       .spans = {{0, 23}},
       .rule_ids = {{"t/d"}}},
      {.name = "no document rules: no document chunk",
       .text = prose,
       .specs = {&kSentenceSpec},
       .spans = {{0, 6}, {16, 23}},
       .rule_ids = {{"t/s"}, {"t/s"}}},
      {.name = "headings and code still give the document chunk",
       .text = "# Head\n\n```\ncode\n```\n",
       .specs = {&kSentenceSpec, &kDocumentSpec},
       .spans = {{0, 21}},
       .rule_ids = {{"t/d"}}},
      {.name = "a blank text gives none", .text = "\n \n", .specs = {&kSentenceSpec, &kDocumentSpec}},
      {.name = "no specs at all", .text = prose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<JudgeChunk> chunks = plan_judge_chunks(c.text, segment_text(c.text, true), c.specs).value();
    EXPECT_EQ(spans_of(chunks), c.spans);
    std::vector<std::vector<std::string>> rule_ids;
    for (const JudgeChunk& chunk : chunks) rule_ids.push_back(chunk.rule_ids);
    EXPECT_EQ(rule_ids, c.rule_ids);
  }
}

// A file that cannot be opened gives an empty string and no error, which is why the caller checks
// for emptiness before comparing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(BuildJudgePrompt, WritesTheGoldenPrompt) {
  // This spec has no pass examples and the next one has no rubric, so the golden text also fixes
  // how absent parts are written.
  const JudgeSpec vague{.rule_id = "t/vague",
                        .rubric = "Flag vague claims.\nSecond line.",
                        .flag_examples = {"It is what it is.", "Things \"happened\"."},
                        .severity = Severity::Warning,
                        .granularity = Granularity::Sentence};
  const JudgeSpec tone{.rule_id = "t/tone",
                       .flag_examples = {"Wow!"},
                       .pass_examples = {"Fine."},
                       .severity = Severity::Error,
                       .granularity = Granularity::Paragraph};
  const std::string section = "The parties agree.\n\nThey met.";
  // The span fits the section: 18 bytes, a 2-byte gap and 9 bytes make 29, which is 39 - 10.
  const JudgeChunk chunk = build_judge_prompt(10, 39, section, {&vague, &tone}).value();
  const std::string golden = read_file(QUORVEL_TEST_DATA "/judge/prompt_two_rules.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(chunk.prompt, golden);
  EXPECT_EQ(chunk.text, section);
  EXPECT_EQ(chunk.span, (Span{10, 39}));
  EXPECT_EQ(chunk.rule_ids, (std::vector<std::string>{"t/vague", "t/tone"}));
}

// Expected values hashed outside the program from the JSON below.
TEST(BuildJudgePrompt, DigestsTheSectionAndTheRubricFragments) {
  // The rubric gathers the characters that JSON treats differently: quotes, backslashes and
  // control characters are escaped, while the slash and the accented letter pass through
  // unchanged.
  const JudgeSpec x{.rule_id = "t/x",
                    .rubric = "Say \"no\" \\ path/to\n\ttab\x01\x1f \u00e9",
                    .flag_examples = {"a\bb\fc\rd"},
                    .severity = Severity::Suggestion,
                    .granularity = Granularity::Document};
  // Severity, granularity and rubric are left at their defaults, which must still be written out
  // as "warning", "sentence" and an empty string.
  const JudgeSpec y{.rule_id = "t/y", .flag_examples = {"1", "2"}, .pass_examples = {"p"}};
  // Raw strings keep each backslash as a character, so the escapes below are the literal JSON
  // text. Any change to key order, spacing or escaping alters these bytes and with them the
  // digests.
  const std::string fragments =
      R"([{"rule":"t/x","severity":"suggestion","granularity":"document","rubric":"Say \"no\" \\ path/to\n\ttab)"
      R"(\u0001\u001f é","flag_examples":["a\bb\fc\rd"],"pass_examples":[]},)"
      R"({"rule":"t/y","severity":"warning","granularity":"sentence","rubric":"","flag_examples":["1","2"],)"
      R"("pass_examples":["p"]}])";
  EXPECT_EQ(rubric_fragments_json({&x, &y}), fragments);
  EXPECT_EQ(rubric_fragments_json({}), "[]");
  // Hashing the fragments separately tells a fault in the JSON or the hash from one in how the
  // prompt's digest is put together.
  EXPECT_EQ(sha256_hex(fragments).value(), "e115148d91d653c9dd830906f58f97db2ae26f4eb0cfcf0d345d12ab61f98f4c");

  const JudgeChunk chunk = build_judge_prompt(0, 19, "Caf\u00e9 terms.\n\nMore.", {&x, &y}).value();
  EXPECT_EQ(chunk.digest, "b69f3359b8bfc28ce986cbe5c0ef94662bc43158cdf350508bb573b4c55094d6");
}

TEST(BuildJudgePrompt, DigestChangesWithEverythingJudged) {
  const JudgeSpec base{.rule_id = "t/a",
                       .rubric = "Rubric.",
                       .flag_examples = {"f1", "f2"},
                       .pass_examples = {"p1"},
                       .severity = Severity::Warning,
                       .granularity = Granularity::Sentence};
  const JudgeSpec other{.rule_id = "t/b", .rubric = "Other."};
  const std::string section = "Some text.";
  const std::string digest = build_judge_prompt(0, 10, section, {&base, &other}).value().digest;
  // The same text with the same rules gets the same digest wherever it stands in a document, so
  // moving a section does not change it.
  EXPECT_EQ(build_judge_prompt(5, 15, section, {&base, &other}).value().digest, digest) << "the span is not digested";

  struct Case {
    const char* name;
    JudgeSpec spec;
  };
  // Each copy departs from base in a single field, so a digest that stays the same points to the
  // field that was left out.
  JudgeSpec rubric = base, example = base, severity = base, granularity = base;
  rubric.rubric = "Rubric!";
  example.pass_examples[0] = "p2";
  severity.severity = Severity::Suggestion;
  granularity.granularity = Granularity::Paragraph;
  // The temporary vector lives until the loop ends, so taking the address of c.spec inside the
  // body is valid.
  for (const Case& c : std::vector<Case>{{"rubric", rubric},
                                         {"example", example},
                                         {"severity", severity},
                                         {"granularity", granularity}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(build_judge_prompt(0, 10, section, {&c.spec, &other}).value().digest, digest);
  }
  EXPECT_NE(build_judge_prompt(0, 10, section, {&other, &base}).value().digest, digest) << "spec order";
  // The changed text is also 10 bytes long, so the span stays valid and the wording is the sole
  // difference.
  EXPECT_NE(build_judge_prompt(0, 10, "Some text!", {&base, &other}).value().digest, digest) << "section text";
}

}  // namespace
}  // namespace quorvel::core
