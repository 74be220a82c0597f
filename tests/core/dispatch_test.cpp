/*
 * Checks the path from a rule registry to a list of findings: build_engines picks rules and makes
 * their engines, run_engines walks the text model through them, and collect_engine_findings turns
 * their reports into findings. The enable and disable lists and the severities take effect at the
 * build, thresholds during the run, so both calls need the same options. A fake engine logs its
 * calls to show order and scope tests, while phrase rules show suppression, overrides and the
 * match limit on whole texts. An engine list is moved into its run, so a further run needs a new
 * one.
 */
#include "core/dispatch.h"
#include "core/internal/dispatch_steps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/segment.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

using testing::rules_from;

// Keeps the order of the list, so comparing the ids also checks in which order the engines were
// built.
std::vector<std::string> engine_ids(const EngineList& engines) {
  std::vector<std::string> ids;
  for (const auto& engine : engines) ids.push_back(engine->rule().id);
  return ids;
}

// A registry of t/a, t/b, t/c (phrase rules matching their own letter) and,
// when asked, a second package u with a rule named a.
RuleRegistry letters(bool with_second_a = false) {
  RuleRegistry registry = rules_from({"id: a\nengine: phrase\npatterns: [a]\n", "id: b\nengine: phrase\npatterns: [b]\n",
                                      "id: c\nengine: phrase\npatterns: [c]\n"});
  if (with_second_a) {
    // Once u/a is in, the bare name a no longer resolves, while the full id u/a still does.
    EXPECT_TRUE(add_package(registry, rules_from({"id: a\nengine: phrase\npatterns: [a]\n"}, "u")));
  }
  return registry;
}

// A rule gets an engine if the enable list is absent or names it, and the disable list does not
// name it. A name counts if it is the full id or a bare name that only one package has.
TEST(BuildEngines, EnableAndDisableChooseTheRules) {
  using Names = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    // Unset and empty differ: no enable list means every rule, an empty one means none.
    Names enable;
    Names disable;
    std::vector<std::string> expected;
    std::vector<std::string> warnings;
    bool with_second_a = false;
  };
  // Enabling {"c", "t/a"} yields t/a before t/c: the lists select, the registry sets the order.
  // The entry "t/" shows that a package prefix alone selects nothing, and no-b, listed twice,
  // warns once.
  const std::vector<Case> cases = {
      {.name = "neither list: every rule", .expected = {"t/a", "t/b", "t/c"}},
      {.name = "an empty enable list: none", .enable = Names{std::vector<std::string>{}}, .expected = {}},
      {.name = "enable by bare name and by id", .enable = Names{{"c", "t/a"}}, .expected = {"t/a", "t/c"}},
      {.name = "disable by bare name", .disable = Names{{"a"}}, .expected = {"t/b", "t/c"}},
      {.name = "names are compared exactly", .disable = Names{{"A", " b", "t/"}}, .expected = {"t/a", "t/b", "t/c"}},
      {.name = "named in both lists: skipped", .enable = Names{{"a", "b"}}, .disable = Names{{"b"}}, .expected = {"t/a"}},
      {.name = "unknown enable names warn once each",
       .enable = Names{{"b", "no-b", "t/x", "no-b"}},
       .expected = {"t/b"},
       .warnings = {"no rule named no-b; ignored", "no rule named t/x; ignored"}},
      {.name = "unknown disable names are ignored quietly", .disable = Names{{"zzz"}}, .expected = {"t/a", "t/b", "t/c"}},
      {.name = "a bare name two packages share names nothing",
       .enable = Names{{"a", "u/a"}},
       .expected = {"u/a"},
       .warnings = {"no rule named a; ignored"},
       .with_second_a = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintWarnings warnings;
    // The registry is a temporary that is gone after this statement, so the ids read below have to
    // belong to the engines.
    const EngineList engines =
        build_engines(letters(c.with_second_a), LintOptions{.enable = c.enable, .disable = c.disable}, &warnings);
    EXPECT_EQ(engine_ids(engines), c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(BuildEngines, EnginesCarryTheirRuleWithTheSeverityOverrideAndNoSourcePath) {
  // One key is a bare name and the other a full id, to show that both forms reach their rule; t/a
  // has no key and keeps Warning.
  const LintOptions options{.severity = std::map<std::string, Severity>{{"b", Severity::Error}, {"t/c", Severity::Suggestion}}};
  const EngineList engines = build_engines(letters(), options);
  ASSERT_EQ(engines.size(), 3U);
  EXPECT_EQ(engines[0]->rule().severity, Severity::Warning);
  EXPECT_EQ(engines[1]->rule().severity, Severity::Error);
  EXPECT_EQ(engines[2]->rule().severity, Severity::Suggestion);
  EXPECT_EQ(engines[1]->rule().source_path, "");
}

// EXPECT_EXIT runs the call in a child process and matches its error output against a regex, so
// the exit does not take the test program down.
TEST(BuildEngines, ARuleThatCannotBuildIsABrokenInvariant) {
  // The entry is written by hand, because the engine name has to be one that the loader's
  // validation would refuse.
  RuleRegistry unknown_engine{
      .entries = {RuleEntry{.def = RuleDef{.id = "x", .engine = "bogus"}, .rule = Rule{.id = "t/x", .source_path = "t/x.md"}}}};
  EXPECT_EXIT(build_engines(unknown_engine, {}), ::testing::ExitedWithCode(101),
              "internal error: entered unreachable code: loader validated engine, got bogus");
  RuleRegistry bad_pattern{.entries = {RuleEntry{
                               .def = RuleDef{.id = "x", .engine = "phrase", .patterns = {PatternDef{.pattern = "("}}},
                               .rule = Rule{.id = "t/x", .source_path = "t/x.md"}}}};
  // In the expected text the dots around 0 stand for the brackets of patterns[0], which a regex
  // would read as a character class.
  EXPECT_EXIT(build_engines(bad_pattern, {}), ::testing::ExitedWithCode(101),
              "t/x.md: validated rule failed to build: t/x.md: patterns.0.: invalid regex");
}

// A key that is the full id beats one that is the bare name: {"b": 5, "t/b": 6} gives 6 for t/b.
// With no matching key the result is unset, not 0, since 0 is a usable threshold.
TEST(ThresholdOverride, KeyedByIdOrByAResolvingName) {
  using Map = std::map<std::string, double>;
  struct Case {
    const char* name;
    std::optional<Map> thresholds;
    const char* rule_id;
    std::optional<double> expected;
    bool with_second_a = false;
  };
  // In the last case both t/a and u/a have the bare name a, so the key resolves to no rule and u/a
  // gets no override.
  const std::vector<Case> cases = {
      {.name = "absent", .rule_id = "t/a", .expected = std::nullopt},
      {.name = "by qualified id", .thresholds = Map{{"t/a", 3}}, .rule_id = "t/a", .expected = 3},
      {.name = "by bare name", .thresholds = Map{{"b", 5}}, .rule_id = "t/b", .expected = 5},
      {.name = "the id wins over the bare name", .thresholds = Map{{"b", 5}, {"t/b", 6}}, .rule_id = "t/b", .expected = 6},
      {.name = "another letter case names nothing", .thresholds = Map{{"B", 5}}, .rule_id = "t/b", .expected = std::nullopt},
      {.name = "another rule's key", .thresholds = Map{{"c", 5}}, .rule_id = "t/b", .expected = std::nullopt},
      {.name = "a shared bare name resolves to neither rule",
       .thresholds = Map{{"a", 5}},
       .rule_id = "u/a",
       .expected = std::nullopt,
       .with_second_a = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(threshold_override(LintOptions{.thresholds = c.thresholds}, letters(c.with_second_a), c.rule_id),
              c.expected);
  }
}


// An engine that logs every call dispatch makes and, at the document step,
// reports findings at fixed spans.
class FakeEngine final : public RuleEngine {
 public:
  // The log is borrowed and has to outlive the engine. Several fakes can write to the same one,
  // which is how a test sees the order of calls between engines.
  FakeEngine(std::string id, Scope scope, GranularityFlags flags, std::vector<std::string>* log,
             std::vector<Span> report = {}, Severity severity = Severity::Warning)
      : rule_{.id = std::move(id), .scope = scope, .severity = severity},
        flags_(flags),
        log_(log),
        report_(std::move(report)) {}

  const Rule& rule() const override { return rule_; }
  GranularityFlags granularity() const override { return flags_; }
  // Each step is logged with the byte offset where its unit starts, enough to tell the units apart
  // in an expected list.
  void check_token(const Token& token, EngineContext& context) override { note("token", token.start, context); }
  void check_sentence(const Sentence& sentence, EngineContext& context) override {
    note("sentence", sentence.start, context);
  }
  void check_paragraph(const Block& block, EngineContext& context) override { note("block", block.start, context); }
  void finish(const TextModel& model, EngineContext& context) override {
    // Has to come before the findings are pushed, because note() expects an empty context.
    note(fmt::format("finish of {} blocks, {} words", model.blocks().size(), context.word_count), 0, context);
    // The spans are reported without regard to the rule's scope, so a test can place one outside
    // it and see whether dispatch drops it.
    for (Span span : report_) context.findings.push_back(EngineFinding{.message = "m", .span = span});
  }

 private:
  void note(const std::string& step, std::uint64_t at, const EngineContext& context) {
    // The context comes to every call empty, with this engine's threshold.
    EXPECT_TRUE(context.findings.empty());
    // The t= part is left out when no override is set, which tells an unset threshold from one of
    // 0.
    log_->push_back(fmt::format("{} {} {}{}", rule_.id, step, at,
                                context.threshold ? fmt::format(" t={}", *context.threshold) : ""));
  }

  Rule rule_;
  GranularityFlags flags_;
  std::vector<std::string>* log_;
  std::vector<Span> report_;
};

// The tokens are added right after their sentence and belong to it. Each is one byte long whatever
// the word, as the fake logs only where a token starts.
void add_sentence_at(TextModel& model, std::uint32_t start, std::uint32_t end,
                     std::vector<std::uint32_t> token_starts, bool citation = false) {
  model.add_sentence(start, end, citation);
  for (std::uint32_t at : token_starts) model.add_token(Token{.start = at, .end = at + 1});
}

TEST(RunEngines, WalksBlocksSentencesAndTokensByFlagsAndScope) {
  // A heading, a paragraph whose second sentence is a citation, a code block.
  const std::string text = "# Head\n\nOne two. See Smith v. Jones.\n\n```\ncode\n```";
  // Built by hand with offsets into the text, so the walk is tested apart from segment_text.
  // Blocks, sentences and tokens are added in document order, each parent before its children.
  TextModel model(text.size());
  model.add_block(BlockKind::Heading, 2, 6);
  add_sentence_at(model, 2, 6, {2});
  model.add_block(BlockKind::Paragraph, 8, 36);
  add_sentence_at(model, 8, 16, {8, 12});
  add_sentence_at(model, 17, 36, {17, 21}, true);
  // The code block gets no sentences, so below its block step there is nothing to visit.
  model.add_block(BlockKind::Code, 38, 50);
  std::vector<std::string> log;
  EngineList engines;
  // Takes no tokens and no document step, as it sets neither flag.
  engines.push_back(std::make_unique<FakeEngine>("t/prose", Scope::Prose,
                                                 GranularityFlags{.sentence = true, .paragraph = true}, &log));
  // Has no sentence flag and still gets tokens: the walk must go into a sentence even for an
  // engine that does not ask for the sentence itself.
  engines.push_back(std::make_unique<FakeEngine>("t/all", Scope::All,
                                                 GranularityFlags{.token = true, .paragraph = true, .document = true},
                                                 &log));
  engines.push_back(std::make_unique<FakeEngine>("t/text", Scope::Text,
                                                 GranularityFlags{.sentence = true, .paragraph = true}, &log));
  const LintOptions options{.thresholds = std::map<std::string, double>{{"all", 2.5}}};
  // The engines are already made, so the registry needs no entries; the bare name is there to let
  // the key all resolve to t/all.
  const RuleRegistry registry{.bare_names = {{"all", "t/all"}}};
  // No fake was given a span to report, so the result is empty and the log is what the test is
  // about.
  EXPECT_EQ(run_engines(text, model, std::move(engines), options, registry), std::vector<Finding>{});
  // Engines take turns within a block, in list order, and all of them are done with block 2 before
  // block 8 begins. The 7 words are Head, One, two, See, Smith, v and Jones: the model holds only
  // 5 tokens, so the number does not come from them, and the word in the code block is left out.
  EXPECT_EQ(log, (std::vector<std::string>{
                     // A block's step comes before its sentences, a sentence's step
                     // before its tokens; prose passes over a heading.
                     "t/all block 2 t=2.5",
                     "t/text block 2",
                     "t/text sentence 2",
                     "t/all token 2 t=2.5",
                     "t/prose block 8",
                     "t/all block 8 t=2.5",
                     "t/text block 8",
                     "t/prose sentence 8",
                     "t/text sentence 8",
                     "t/all token 8 t=2.5",
                     "t/all token 12 t=2.5",
                     // Only the prose scope passes over a citation sentence.
                     "t/text sentence 17",
                     "t/all token 17 t=2.5",
                     "t/all token 21 t=2.5",
                     // A code block reaches the all scope's block step only, and the
                     // document step has no scope test.
                     "t/all block 38 t=2.5",
                     "t/all finish of 3 blocks, 7 words 0 t=2.5",
                 }));
}

// Each scope has its own unit: prose a sentence that is no citation, text a block that is not
// code, all the whole text. A span must lie within a single unit, so {12, 20}, which covers "two.
// See", fails for prose but passes for text, where both sentences share a paragraph.
TEST(RunEngines, KeepsAFindingOnlyInsideOneSpanOfItsScope) {
  const std::string text = "# Head\n\nOne two. See Smith v. Jones, 1 F.3d 2 (1999).\n\n```\ncode\n```\n";
  const TextModel model = segment_text(text, true);
  struct Case {
    const char* name;
    Scope scope;
    Span span;
    bool kept;
  };
  // Ends are exclusive, so {8, 16} still fits the sentence with the same bounds. {53, 54} is the
  // line break after the paragraph and belongs to no block; 68 is the length of the text.
  const std::vector<Case> cases = {
      {"prose: inside a sentence", Scope::Prose, {8, 11}, true},
      {"prose: a whole sentence", Scope::Prose, {8, 16}, true},
      {"prose: across two sentences", Scope::Prose, {12, 20}, false},
      {"prose: in a citation sentence", Scope::Prose, {21, 26}, false},
      {"prose: in a heading", Scope::Prose, {2, 6}, false},
      {"text: across two sentences of a block", Scope::Text, {12, 20}, true},
      {"text: from one block into the next", Scope::Text, {2, 10}, false},
      {"text: in a code block", Scope::Text, {59, 63}, false},
      {"text: between blocks", Scope::Text, {53, 54}, false},
      {"all: in a code block", Scope::All, {59, 63}, true},
      {"all: the whole text", Scope::All, {0, 68}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    EngineList engines;
    // With the document flag alone the fake goes straight to finish(), a step without a scope
    // test, so a missing finding can only be due to the filter on spans.
    engines.push_back(std::make_unique<FakeEngine>("t/x", c.scope, GranularityFlags{.document = true}, &log,
                                                   std::vector<Span>{c.span}));
    const std::vector<Finding> found = run_engines(text, model, std::move(engines), {}, RuleRegistry{});
    EXPECT_EQ(found.size(), c.kept ? 1U : 0U);
  }
}

// Severity defaults to Warning, so the expected lists spell out only the others.
struct Located {
  std::string rule_id;
  std::uint64_t start = 0;
  Severity severity = Severity::Warning;
  bool operator==(const Located&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Located; without it a failure could not show the ids and offsets in readable form.
void PrintTo(const Located& l, std::ostream* out) {
  *out << l.rule_id << "@" << l.start << " " << severity_name(l.severity);
}

// Cuts findings down to what the scope and order tests compare. The order of the list is kept, as
// it is part of what they check.
std::vector<Located> locate(const std::vector<Finding>& findings) {
  std::vector<Located> out;
  for (const Finding& f : findings) out.push_back(Located{f.rule_id.str(), f.span.start, f.severity});
  return out;
}

// Does a whole lint in one call: both steps get the same options, and one list collects the
// warnings of the build and of the run.
std::vector<Finding> lint_blocks(const std::string& text, bool markdown, const RuleRegistry& registry,
                                 const LintOptions& options = {}, LintWarnings* warnings = nullptr) {
  const TextModel model = segment_text(text, markdown);
  return run_engines(text, model, build_engines(registry, options, warnings), options, registry, warnings);
}

TEST(RunEngines, ScopesOfRealRules) {
  // All three rules have the same pattern, so only the scope can explain a difference. (?i) is
  // needed for the capital F of the heading.
  const RuleRegistry registry = rules_from({
      "id: p\nengine: phrase\nscope: prose\npatterns: ['(?i)flag']\n",
      "id: t\nengine: phrase\nscope: text\npatterns: ['(?i)flag']\n",
      "id: a\nengine: phrase\nscope: all\npatterns: ['(?i)flag']\n",
  });
  // flag at 2 (heading), 19 (sentence), 61 (citation sentence), 72 (block
  // quote), 86 (list item), 101 (code).
  const std::string text =
      "# Flag\n\nA sentence flag. See Smith v. Jones, 1 F.3d 2 (1999) flag.\n\n> a flag quote\n\n- flag item\n\n"
      "```\nflag\n```\n";
  // Prose passes over the block quote at 72 as well as the heading and the citation, and only the
  // all scope reaches the code at 101.
  EXPECT_EQ(locate(lint_blocks(text, true, registry)),
            (std::vector<Located>{{"t/p", 19}, {"t/p", 86},
                                  {"t/t", 2}, {"t/t", 19}, {"t/t", 61}, {"t/t", 72}, {"t/t", 86},
                                  {"t/a", 2}, {"t/a", 19}, {"t/a", 61}, {"t/a", 72}, {"t/a", 86}, {"t/a", 101}}));
}

TEST(RunEngines, FindingsComeGroupedByEngineAfterSuppressionAndSeverityOverrides) {
  const RuleRegistry registry = rules_from({
      "id: a\nengine: phrase\npatterns: [alpha]\n",
      "id: b\nengine: phrase\nseverity: suggestion\npatterns: [beta]\n",
  });
  // The directive names a alone, so on the line after it alpha at 48 is suppressed and beta at 54
  // stays.
  const std::string text = "beta alpha\n<!-- quorvel-disable-next-line a -->\nalpha beta";
  const LintOptions options{.severity = std::map<std::string, Severity>{{"b", Severity::Error}}};
  // t/a at 5 comes before t/b at 0: the engines' order decides, and the list is not sorted by
  // position.
  EXPECT_EQ(locate(lint_blocks(text, false, registry, options)),
            (std::vector<Located>{{"t/a", 5}, {"t/b", 0, Severity::Error}, {"t/b", 54, Severity::Error}}));
}

TEST(RunEngines, SuppressedFindingsTakeNoneOfTheirNeighboursTextsOrFixes) {
  // Hundreds of findings in one block, with messages and fixes that change
  // from finding to finding and suppressed lines among them: every finding
  // that stays must keep its own message and fix.
  const RuleRegistry registry = rules_from({
      "id: w\nengine: phrase\npatterns: [{pattern: alpha, message: A, fix: ALPHA}, {pattern: beta, message: B}]\n",
  });
  std::string text;
  for (int line = 0; line < 400; ++line) {
    // The directive silences both words of the text line that follows it, so the findings are
    // thinned out at regular places.
    if (line % 7 == 3) text += "<!-- quorvel-disable-next-line w -->\n";
    // In text order the messages run A B, B A, B A and so on: neighbours sometimes share a message
    // and sometimes differ, which would show a text or fix attached to the wrong finding.
    text += line % 3 == 0 ? "alpha beta\n" : "beta alpha\n";
  }
  const std::vector<Finding> found = lint_blocks(text, false, registry);
  std::size_t alphas = 0;
  for (const Finding& finding : found) {
    // The text under the span tells which pattern matched, independently of the message and fix
    // under test.
    const std::string_view word = span_text(finding.span, text);
    SCOPED_TRACE(finding.span.start);
    if (word == "alpha") {
      ++alphas;
      EXPECT_EQ(finding.message, "A");
      // Stops the test if the fix is missing, as the next line reads it.
      ASSERT_TRUE(finding.fix.has_value());
      EXPECT_EQ(finding.fix->edits, (std::vector<FixEdit>{{.range = finding.span, .replacement = "ALPHA"}}));
    } else {
      EXPECT_EQ(word, "beta");
      EXPECT_EQ(finding.message, "B");
      EXPECT_FALSE(finding.fix.has_value());
    }
    EXPECT_FALSE(finding.suggestion.has_value());
    // The line before, if any, holds no directive.
    const std::size_t line_end = text.rfind('\n', finding.span.start);
    // No line break before the finding means it is on the first line, with nothing above it to
    // check.
    if (line_end == std::string::npos) continue;
    // At 0, line_end - 1 would wrap round and make rfind search the whole text, hence the test.
    // For a finding at 11, line_end is 10, no earlier break is found, and the line checked is
    // bytes 0 to 10.
    const std::size_t previous = line_end == 0 ? std::string::npos : text.rfind('\n', line_end - 1);
    const std::size_t line_start = previous == std::string::npos ? 0 : previous + 1;
    EXPECT_EQ(std::string_view(text).substr(line_start, line_end - line_start).find("quorvel-disable"),
              std::string_view::npos);
  }
  const std::size_t suppressed = 57;  // lines 3, 10, ... 395
  // Each remaining line has one alpha and one beta, which makes 343 alphas and 686 findings.
  EXPECT_EQ(alphas, 400 - suppressed);
  EXPECT_EQ(found.size(), 2 * (400 - suppressed));
}

TEST(RunEngines, ARuleAtTheMatchLimitWarnsOncePerLint) {
  const RuleRegistry registry = rules_from({"id: slow\nengine: phrase\npatterns: ['(a+)+$']\n"});
  const std::string block(40, 'a');
  // The blank lines make three blocks, each able to reach the limit by itself, so a warning per
  // block would show up as three.
  const std::string text = block + "!\n\n" + block + "!\n\n" + block + "!";
  LintWarnings warnings;
  EXPECT_EQ(lint_blocks(text, false, registry, {}, &warnings), std::vector<Finding>{});
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "t/slow: patterns[0] hit the regex match limit; it was stopped for the rest of the document"}));
}

TEST(RunEngines, APatternStoppedAtTheMatchLimitStaysStoppedForTheDocument) {
  // The same pattern would match "widget" in the later blocks; once stopped it
  // is not run there, so a hostile pattern costs one limit per document, not
  // one per block. The other rule goes on.
  const RuleRegistry registry = rules_from({
      "id: slow\nengine: phrase\npatterns: ['(a+)+$|widget']\n",
      "id: fine\nengine: phrase\npatterns: [widget]\n",
  });
  // 41 bytes and a blank line put the first widget at 43, and the second follows at 51.
  const std::string text = std::string(40, 'a') + "!\n\nwidget\n\nwidget";
  LintWarnings warnings;
  // t/slow would report the same two places if its pattern were tried again, so their absence
  // shows that it stayed stopped.
  EXPECT_EQ(locate(lint_blocks(text, false, registry, {}, &warnings)),
            (std::vector<Located>{{"t/fine", 43}, {"t/fine", 51}}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "t/slow: patterns[0] hit the regex match limit; it was stopped for the rest of the document"}));
}

TEST(CollectEngineFindings, AddsTheRuleAndLeavesPositionsToScoring) {
  std::vector<std::string> log;
  // The engine is all that needs setting; the entry then holds what is collected until
  // take_findings hands it over.
  DispatchEntry entry{
      .engine = std::make_unique<FakeEngine>("t/x", Scope::Text, GranularityFlags{}, &log, std::vector<Span>{},
                                             Severity::Error)};
  EngineContext context;
  const Fix fix{.edits = {FixEdit{.range = {1, 2}, .replacement = "y"}}};
  context.findings.push_back(EngineFinding{.message = "m", .suggestion = "s", .fix = fix, .weight = 3, .span = {1, 2}});
  collect_engine_findings(entry, context);
  // Collecting has to leave the context empty, since the engine's next call expects it so.
  EXPECT_TRUE(context.findings.empty());
  // Id and severity are those of the engine's rule; span, message, suggestion, weight and fix are
  // those of the reported finding. The fake sets neither tier nor intent, so Static and Detection
  // are what a finding gets without them.
  EXPECT_EQ(take_findings(entry), (std::vector<Finding>{Finding{.rule_id = "t/x",
                                                                 .severity = Severity::Error,
                                                                 .tier = Tier::Static,
                                                                 .intent = Intent::Detection,
                                                                 .span = {1, 2},
                                                                 .message = "m",
                                                                 .suggestion = "s",
                                                                 .weight = 3,
                                                                 .fix = fix}}));
  // The first call took the findings out of the entry, so a repeat must not deliver them again.
  EXPECT_TRUE(take_findings(entry).empty());
}

TEST(CollectEngineFindings, KeepsEachFindingsOwnTextsWeightAndFixAcrossCalls) {
  // Findings that say the same as the one before share its text; a change of
  // message alone, or of suggestion alone, keeps the other shared.
  std::vector<std::string> log;
  DispatchEntry entry{.engine = std::make_unique<FakeEngine>("t/x", Scope::Text, GranularityFlags{}, &log,
                                                             std::vector<Span>{}, Severity::Warning)};
  const Fix fix{.edits = {FixEdit{.range = {6, 7}, .replacement = ""}}};
  EngineContext context;
  // The findings come in two calls so that sharing is also tested across the border: the last one
  // here and the first of the next have the same suggestion but different messages.
  context.findings = {
      EngineFinding{.message = "a", .span = {0, 1}},
      EngineFinding{.message = "a", .weight = 2, .span = {1, 2}},
      EngineFinding{.message = "a", .suggestion = "s", .span = {2, 3}},
  };
  collect_engine_findings(entry, context);
  // An empty message is a text of its own and must not be taken for "same as before". The last
  // finding says b again but must not get back the suggestion and fix of the earlier b.
  context.findings = {
      EngineFinding{.message = "b", .suggestion = "s", .fix = fix, .span = {6, 7}},
      EngineFinding{.message = "", .span = {7, 8}},
      EngineFinding{.message = "b", .span = {8, 9}},
  };
  collect_engine_findings(entry, context);
  const std::vector<Finding> found = take_findings(entry);
  // Weight is optional so that an unset one can be checked as unset: the finding after the one
  // with weight 2 must not inherit it.
  struct Expected {
    const char* message;
    std::optional<const char*> suggestion;
    std::optional<std::uint32_t> weight;
    bool has_fix;
  } expected[] = {{"a", {}, {}, false}, {"a", {}, 2, false}, {"a", "s", {}, false},
                  {"b", "s", {}, true}, {"", {}, {}, false},  {"b", {}, {}, false}};
  ASSERT_EQ(found.size(), std::size(expected));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].rule_id, "t/x");
    EXPECT_EQ(found[i].severity, Severity::Warning);
    // All six spans are one byte long, so this would show a start paired with the end of another
    // finding.
    EXPECT_EQ(found[i].span.start, found[i].span.end - 1);
    EXPECT_EQ(found[i].message, expected[i].message);
    EXPECT_EQ(found[i].suggestion.has_value(), expected[i].suggestion.has_value());
    // The check above does not stop the test on a mismatch, so both sides have to hold a value
    // before they are read.
    if (found[i].suggestion && expected[i].suggestion) {
      EXPECT_EQ(*found[i].suggestion, *expected[i].suggestion);
    }
    EXPECT_EQ(found[i].weight, expected[i].weight);
    EXPECT_EQ(found[i].fix, expected[i].has_fix ? std::optional(fix) : std::nullopt);
  }
  // These compare addresses, not characters, so equal text in two buffers would fail. Findings 0
  // and 2 share a although 2 adds a suggestion; 2 and 3 share s although the message changes and a
  // new call begins; the rule id is one buffer from the first finding to the last.
  EXPECT_EQ(found[0].message.view().data(), found[2].message.view().data());
  EXPECT_EQ(found[2].suggestion->view().data(), found[3].suggestion->view().data());
  EXPECT_EQ(found[0].rule_id.view().data(), found[5].rule_id.view().data());
}

}  // namespace
}  // namespace quorvel::core
