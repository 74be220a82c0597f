/*
 * Loads the built-in rule package and compares what comes out with a table of what each rule file
 * declares. Most tests load the tree through load_or_fail, which turns a load error into a test
 * failure; the registry and process exit tests call load_builtin_package, which ends the process
 * on such an error. After the field by field comparison, closer tests look at text that is easy to
 * damage in parsing: rubrics, quoted examples and patterns with special characters. The last test
 * feeds in small trees made by hand to pin the exit code and messages.
 */
#include "core/builtin_package.h"

#include "core/builtin_files.h"
#include "core/package.h"
#include "core/registry.h"
#include "core/rule_load_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::core {
namespace {

// What the front matter of each built-in rule declares, in load order.
struct Expected {
  // The defaults below fit the commonest values, so a row names just what differs. Designated
  // initializers must follow declaration order, so moving a member here can stop the rows from
  // compiling.
  const char* name;
  const char* engine;
  Severity severity = Severity::Warning;
  Intent intent = Intent::Detection;
  Tier tier = Tier::Static;
  // Stays 0 for the inferential and statistical rules, which are expected to hold no patterns at
  // all.
  size_t patterns = 0;
  // An unset threshold is a claim too: the loaded rule must not have one either.
  std::optional<double> threshold;
  // Null in this and the other pointer members below means that the rule must leave the field out.
  const char* metric = nullptr;
  const char* param = nullptr;  // the one key of `params`
  // Read only when `param` is set.
  double param_value = 0;
  const char* direction = nullptr;
  const char* granularity = nullptr;
  bool rationale = true;
  size_t examples = 1;
};

constexpr Severity kError = Severity::Error;
constexpr Severity kSuggestion = Severity::Suggestion;
constexpr Intent kStyle = Intent::Style;
constexpr Tier kStatistical = Tier::Statistical;
constexpr Tier kInferential = Tier::Inferential;

// Rows are matched to loaded entries by position, so they must stay in load order. Each density
// rule has one pattern and a threshold. A statistical rule names a metric and gets its limit
// either from a parameter, as in run_length 3, or from a threshold with a direction, as in above
// 2.
const std::vector<Expected> kRules = {
    {.name = "empty-hedge", .engine = "inferential", .tier = kInferential, .granularity = "sentence"},
    {.name = "no-achievement-language", .engine = "phrase", .intent = kStyle, .patterns = 11},
    {.name = "no-ai-cliches", .engine = "phrase", .patterns = 6},
    {.name = "no-dead-metaphors", .engine = "phrase", .intent = kStyle, .patterns = 15},
    {.name = "no-doublets", .engine = "phrase", .severity = kSuggestion, .patterns = 1},
    {.name = "no-em-dash-overuse", .engine = "density", .tier = kStatistical, .patterns = 1, .threshold = 8},
    {.name = "no-empty-emphasis", .engine = "density", .tier = kStatistical, .patterns = 1, .threshold = 12},
    {.name = "no-en-dash", .engine = "phrase", .severity = kError, .intent = kStyle, .patterns = 1},
    {.name = "no-foreign-phrases", .engine = "phrase", .severity = kSuggestion, .intent = kStyle, .patterns = 8},
    {.name = "no-hedging", .engine = "density", .tier = kStatistical, .patterns = 1, .threshold = 10},
    {.name = "no-legalese", .engine = "phrase", .intent = kStyle, .patterns = 5},
    {.name = "no-marketing-language", .engine = "phrase", .severity = kError, .patterns = 12},
    {.name = "no-not-only", .engine = "phrase", .patterns = 1},
    {.name = "no-parenthetical-asides", .engine = "density", .intent = kStyle, .tier = kStatistical,
     .patterns = 1, .threshold = 15, .examples = 2},
    {.name = "no-passive-overuse", .engine = "density", .tier = kStatistical, .patterns = 1, .threshold = 25},
    {.name = "no-repetitive-openers", .engine = "statistical", .tier = kStatistical,
     .metric = "repetitive-openers", .param = "run_length", .param_value = 3, .rationale = false},
    {.name = "no-robotic-transitions", .engine = "density", .tier = kStatistical, .patterns = 1, .threshold = 18},
    {.name = "no-rule-of-three", .engine = "density", .tier = kStatistical, .patterns = 1, .threshold = 12},
    {.name = "no-semicolons", .engine = "phrase", .severity = kError, .intent = kStyle, .patterns = 1},
    {.name = "no-sycophantic-openers", .engine = "leading", .severity = kError, .patterns = 3},
    {.name = "no-throat-clearing", .engine = "leading", .severity = kError, .patterns = 5},
    {.name = "oxford-comma", .engine = "phrase", .intent = kStyle, .patterns = 1},
    {.name = "padded-elaboration", .engine = "inferential", .tier = kInferential, .granularity = "paragraph"},
    {.name = "prefer-concise-phrases", .engine = "phrase", .severity = kSuggestion, .intent = kStyle,
     .patterns = 16},
    {.name = "prefer-short-words", .engine = "phrase", .severity = kSuggestion, .intent = kStyle, .patterns = 17},
    {.name = "sentence-length", .engine = "statistical", .intent = kStyle, .tier = kStatistical,
     .metric = "sentence-length", .param = "max_words", .param_value = 45, .rationale = false},
    {.name = "triad-overuse", .engine = "statistical", .tier = kStatistical, .threshold = 2,
     .metric = "triad-density", .direction = "above"},
    {.name = "uniform-sentence-rhythm", .engine = "statistical", .tier = kStatistical, .threshold = 105,
     .metric = "sentence-length-variance", .direction = "below"},
};

// On a load error this records the message and returns an empty package, so a caller has to check
// sizes or go through entry_named before it relies on an entry.
RulePackage load_or_fail() {
  auto package = load_package_tree("builtin/", builtin_files());
  if (!package) {
    ADD_FAILURE() << display_load_error(package.error());
    return {};
  }
  return std::move(*package);
}

// The result points into `package`, so the package must outlive it; callers keep it in a local
// variable and do not pass a temporary.
const RuleEntry& entry_named(const RulePackage& package, const std::string& name) {
  const RuleEntry* entry = find_entry(package, "core/" + name);
  if (entry == nullptr) ADD_FAILURE() << "no rule core/" << name;
  // Static, so the reference stays valid after the return. A missing rule then fails the caller's
  // checks on empty values, with no null pointer to follow.
  static const RuleEntry kNone{};
  return entry != nullptr ? *entry : kNone;
}

TEST(BuiltinPackage, EveryRuleLoadsWithWhatItsFileDeclares) {
  RulePackage package = load_or_fail();
  // Must stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(package.entries.size(), kRules.size());
  for (size_t i = 0; i < kRules.size(); ++i) {
    const Expected& want = kRules[i];
    const RuleEntry& entry = package.entries[i];
    const std::string name = want.name;
    SCOPED_TRACE(name);
    // The id joins the package name from the manifest to the id in the file: "core" and
    // "no-hedging" give "core/no-hedging". The documentation address below uses the bare name.
    EXPECT_EQ(entry.rule.id, "core/" + name);
    // The "builtin/" passed to the loader comes back as the start of each source path, which is
    // how messages can name the file.
    EXPECT_EQ(entry.rule.source_path, "builtin/rules/" + name + ".md");
    EXPECT_EQ(entry.rule.docs_url, std::string(kDocsBaseUrl) + "/rules/" + name);
    EXPECT_FALSE(entry.rule.description.empty());
    EXPECT_FALSE(entry.rule.explanation.has_value());
    EXPECT_EQ(entry.rule.rationale.has_value(), want.rationale);
    EXPECT_EQ(entry.rule.examples.size(), want.examples);
    EXPECT_EQ(entry.rule.scope, Scope::Text);
    EXPECT_EQ(entry.rule.severity, want.severity);
    EXPECT_EQ(entry.rule.intent, want.intent);
    EXPECT_EQ(entry.rule.tier, want.tier);

    const RuleDef& def = entry.def;
    EXPECT_EQ(def.engine, want.engine);
    EXPECT_TRUE(def.message.has_value());
    // Compares the count alone; the text of selected patterns is checked in
    // QuotedPatternsAndFixesReadBack.
    EXPECT_EQ(def.patterns.size(), want.patterns);
    EXPECT_EQ(def.threshold, want.threshold);
    // The null test is needed because building a string from a null pointer is undefined.
    EXPECT_EQ(def.metric, want.metric ? std::optional<std::string>(want.metric) : std::nullopt);
    EXPECT_EQ(def.direction, want.direction ? std::optional<std::string>(want.direction) : std::nullopt);
    EXPECT_EQ(def.granularity, want.granularity ? std::optional<std::string>(want.granularity) : std::nullopt);
    if (want.param != nullptr) {
      // Comparing the whole map also rejects an extra key. Without a parameter the map itself must
      // be absent, not merely empty.
      EXPECT_EQ(def.params, (std::map<std::string, double>{{want.param, want.param_value}}));
    } else {
      EXPECT_FALSE(def.params.has_value());
    }
    // Works in both directions: no-en-dash must have the exception and every other rule must lack
    // it.
    EXPECT_EQ(def.allow_context.has_value(), name == "no-en-dash");
  }
}

TEST(BuiltinPackage, RegistryResolvesEveryBareName) {
  RuleRegistry registry = load_builtin_package();
  ASSERT_EQ(registry.entries.size(), kRules.size());
  for (const Expected& want : kRules) {
    SCOPED_TRACE(want.name);
    // Looks up by bare name and expects the full id back, so "oxford-comma" must give
    // "core/oxford-comma".
    EXPECT_EQ(find_rule(registry, want.name), "core/" + std::string(want.name));
  }
}

// The body of an inferential rule is its rubric and its judge examples; the
// examples keep the double quotes they are written with.
TEST(BuiltinPackage, InferentialRulesTakeRubricAndExamplesFromTheBody) {
  RulePackage package = load_or_fail();
  struct Case {
    const char* name;
    // An exact length, so an edit to the rubric text in the rule file needs a new number here.
    size_t rubric_size;
    const char* first_flag;
    const char* last_pass;
  };
  const Case cases[] = {
      {.name = "empty-hedge",
       .rubric_size = 513,
       .first_flag = "\"It could perhaps be argued that the defendant bears some responsibility for the delay.\"",
       .last_pass = "\"The defendant bears responsibility for the delay.\""},
      {.name = "padded-elaboration",
       .rubric_size = 454,
       .first_flag = "\"The statute of limitations has expired. In other words, the deadline for filing has passed.\"",
       .last_pass = "\"The witness was not credible. She gave three different accounts of the accident.\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleDef& def = entry_named(package, c.name).def;
    ASSERT_TRUE(def.rubric.has_value());
    EXPECT_EQ(def.rubric->size(), c.rubric_size);
    // The embedded files end lines with CR LF, so a rubric without CR shows that line ends were
    // converted on loading. The next check shows that no "##" heading was carried along into the
    // rubric.
    EXPECT_EQ(def.rubric->find('\r'), std::string::npos);
    EXPECT_EQ(def.rubric->find("##"), std::string::npos);
    // The counts are asserted first because front() and back() are undefined on an empty list.
    ASSERT_EQ(def.flag_examples.size(), 4u);
    ASSERT_EQ(def.pass_examples.size(), 4u);
    EXPECT_EQ(def.flag_examples.front(), c.first_flag);
    EXPECT_EQ(def.pass_examples.back(), c.last_pass);
  }
}

// Patterns written with apostrophes, backslashes and non-ASCII characters come out
// of the YAML quoting exactly as the engines must see them.
TEST(BuiltinPackage, QuotedPatternsAndFixesReadBack) {
  RulePackage package = load_or_fail();
  struct Case {
    const char* name;
    // Counts from 0, in the order the patterns stand in the rule file.
    size_t index;
    // Backslashes are doubled for C++ alone: "\\b" here is the two characters \b in the loaded
    // pattern.
    const char* pattern;
    // Null requires the loaded pattern to carry no value here either.
    const char* fix = nullptr;
  };
  const Case cases[] = {
      {.name = "no-ai-cliches", .index = 3, .pattern = "(?i)\\bin today's fast-paced world\\b"},
      {.name = "no-dead-metaphors", .index = 11, .pattern = "(?i)\\bthe lion['’]s share\\b"},
      {.name = "no-foreign-phrases", .index = 1, .pattern = "(?i)\\bvis[- ]?à[- ]?vis\\b|\\bvis[- ]a[- ]vis\\b"},
      {.name = "no-throat-clearing", .index = 3, .pattern = "i think it['’]s worth"},
      {.name = "no-em-dash-overuse", .index = 0, .pattern = "—"},
      {.name = "no-robotic-transitions", .index = 0,
       .pattern = "(?im)^\\s*(Moreover|Furthermore|Additionally|In conclusion),"},
      {.name = "no-legalese", .index = 3, .pattern = "(?i)\\bnotwithstanding the foregoing\\b",
       .fix = "despite the foregoing"},
      {.name = "prefer-short-words", .index = 14, .pattern = "(?i)\\bexpedite\\b", .fix = "speed up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleDef& def = entry_named(package, c.name).def;
    // Guards the indexing below: a rule that was not found yields an entry without patterns.
    ASSERT_LT(c.index, def.patterns.size());
    EXPECT_EQ(def.patterns[c.index].pattern, c.pattern);
    EXPECT_EQ(def.patterns[c.index].fix, c.fix ? std::optional<std::string>(c.fix) : std::nullopt);
  }
  const RuleDef& en_dash = entry_named(package, "no-en-dash").def;
  ASSERT_TRUE(en_dash.allow_context.has_value());
  // Matches an en dash between two digits, as in the range 10–20.
  EXPECT_EQ(en_dash.allow_context->pattern, "\\d–\\d");
  EXPECT_EQ(en_dash.allow_context->window, 1u);
}

// The package is part of the build: a tree that does not load is a broken
// build, and the process ends naming the file at fault.
TEST(BuiltinPackage, ATreeThatDoesNotLoadEndsTheProcess) {
  const std::string manifest = "name: core\r\nversion: 0.1.0\r\n";
  // A small rule that loads, with an id, an engine and one pattern. The broken trees below reuse
  // it, so each differs from a working tree in one respect.
  const std::string good = "---\r\nid: a\r\nengine: phrase\r\npatterns: [x]\r\n---\r\n";
  const std::vector<EmbeddedFile> loads = {{"rules/a.md", good}, {"style.yaml", manifest}};
  // Loading the intact tree first shows that the failures below come from the change made in each
  // and not from the hand-made files themselves.
  const RuleRegistry registry = load_builtin_package(loads);
  ASSERT_EQ(registry.entries.size(), 1u);
  EXPECT_EQ(registry.entries[0].rule.source_path, "builtin/rules/a.md");

  // b.md opens its front matter but does not close it. Since a.md is sound, the message has to
  // name b.md.
  const std::vector<EmbeddedFile> broken_rule = {
      {"rules/a.md", good}, {"rules/b.md", "---\r\nid: b\r\n"}, {"style.yaml", manifest}};
  // EXPECT_EXIT runs the call in a child process, so the test itself survives, and it matches the
  // child's error output against the pattern. Here ^ and \n$ tie down the whole output; the two
  // later patterns check part of it.
  EXPECT_EXIT(load_builtin_package(broken_rule), ::testing::ExitedWithCode(101),
              "^quorvel: built-in rule package is invalid: builtin/rules/b\\.md: frontmatter: missing closing "
              "--- fence\n$");
  // The same text under two paths declares id "a" twice, and the message must name both files.
  const std::vector<EmbeddedFile> same_id = {{"rules/a.md", good}, {"rules/b.md", good}, {"style.yaml", manifest}};
  EXPECT_EXIT(load_builtin_package(same_id), ::testing::ExitedWithCode(101),
              "built-in rule package is invalid: duplicate rule id \"core/a\": defined in builtin/rules/a\\.md "
              "and builtin/rules/b\\.md");
  // Without a manifest there is no file to blame, so the message gives the path where it was
  // expected.
  const std::vector<EmbeddedFile> no_manifest = {{"rules/a.md", good}};
  EXPECT_EXIT(load_builtin_package(no_manifest), ::testing::ExitedWithCode(101),
              "built-in rule package is invalid: builtin/style\\.yaml: embedded file not found");
}

}  // namespace
}  // namespace quorvel::core
