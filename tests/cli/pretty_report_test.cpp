/*
 * Checks the text shown to people: the summary with its coverage rows, the setup hint, and the
 * list of findings with excerpts and carets. Small builders fill only the fields a case needs, and
 * the rendered text is compared with golden files or exact strings. The excerpt tests cover how a
 * passage is windowed, how white space is folded and where the carets go. Colour and the escaping
 * of control characters are separate switches in ReportStyle, so they are tested apart as well as
 * together.
 */
#include "cli/pretty_report.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

using flow::AiSkipReason;

using core::Finding;
using core::Severity;
using core::Tier;

// Compares with tests/cli/data/reports/<name>; QUORVEL_UPDATE_GOLDEN=1 rewrites
// the file instead (read the diff before committing it).
void expect_golden(const std::string& name, const std::string& actual) {
  testing::expect_golden_file(std::filesystem::path(QUORVEL_TEST_DATA) / "reports" / name, actual);
}

using testing::ScopedEnv;

// The defaults describe a row where nothing was skipped. Nothing here ties ran to total or to the
// length of skipped, so each caller must keep them consistent.
TierCoverage row(const char* name, std::uint64_t total, std::uint64_t ran,
                 std::vector<std::string> skipped = {}, std::optional<std::string> reason = {},
                 std::uint64_t findings = 0) {
  return {.name = name,
          .total = total,
          .ran = ran,
          .skipped = std::move(skipped),
          .reason = std::move(reason),
          .findings = findings};
}

// Carries no fix, span or message, so a test that depends on one of those must set it.
Finding finding(Tier tier, Severity severity = Severity::Warning) {
  return {.rule_id = "core/x", .severity = severity, .tier = tier};
}

// Leaves judge unset; a test that needs its statistics adds them afterwards.
core::LintResult result_with(std::vector<Finding> findings, std::uint64_t words,
                             std::uint64_t sentences, std::int32_t score) {
  return {.findings = std::move(findings), .words = words, .sentences = sentences, .score = score};
}

const std::vector<std::string> kAiIds = {"core/empty-hedge", "core/padded-elaboration"};

// Three findings: two static, one statistical; the AI rules skipped by --no-ai.
struct NoAiFixture {
  // The rows below repeat the tally of these findings by tier, 2, 1 and 0, and have to be changed
  // together with them.
  core::LintResult result = result_with(
      {finding(Tier::Static), finding(Tier::Static), finding(Tier::Statistical)}, 1234567, 48, 71);
  CoverageRows rows = {row("Static rules", 21, 21, {}, {}, 2), row("Statistical", 5, 5, {}, {}, 1),
                       row("AI rules", 2, 0, kAiIds, "disabled")};
};

TEST(RenderPrettySummary, GoldenSummaries) {
  const NoAiFixture no_ai;
  // Two of five chunks failed, which is what makes the judge's result incomplete in the goldens
  // that use it.
  core::LintResult judged = result_with({finding(Tier::Inferential)}, 1000, 12, 88);
  judged.judge = core::JudgeStats{.chunks = 5, .chunks_failed = 2};
  const CoverageRows all_ran = {row("Static rules", 21, 21), row("Statistical", 5, 5),
                                row("AI rules", 2, 2, {}, {}, 1)};
  const CoverageRows no_rules = {row("Static rules", 0, 0), row("Statistical", 0, 0),
                                 row("AI rules", 0, 0)};
  // The configuration disables one inferential rule while the judge runs.
  const CoverageRows one_ai_disabled = {row("Static rules", 21, 21), row("Statistical", 5, 5),
                                        row("AI rules", 2, 1, {"core/empty-hedge"}, "disabled", 1)};
  struct Case {
    const char* golden;
    // Some cases bind these references to temporaries such as result_with({}, 1, 1, 100). Brace
    // initialisation of an aggregate extends their life to that of the array; with a std::vector
    // of cases they would dangle by the time the loop runs.
    const core::LintResult& result;
    const CoverageRows& rows;
    const char* name;
    std::uint64_t fixable;
    bool coverage;
    ReportStyle style;
  } cases[] = {
      {.golden = "summary_no_ai.txt",
       .result = no_ai.result,
       .rows = no_ai.rows,
       .name = "memo.md",
       .fixable = 1,
       .coverage = false,
       .style = {}},
      {.golden = "summary_no_ai_coverage.txt",
       .result = no_ai.result,
       .rows = no_ai.rows,
       .name = "memo.md",
       .fixable = 0,
       .coverage = true,
       .style = {}},
      {.golden = "summary_no_ai_color.txt",
       .result = no_ai.result,
       .rows = no_ai.rows,
       .name = "memo.md",
       .fixable = 3,
       .coverage = false,
       .style = {.color = true}},
      {.golden = "summary_clean_no_rules.txt",
       .result = result_with({}, 1, 1, 100),
       .rows = no_rules,
       .name = "stdin",
       .fixable = 0,
       .coverage = false,
       .style = {}},
      {.golden = "summary_clean_color.txt",
       .result = result_with({}, 1, 1, 100),
       .rows = all_ran,
       .name = "stdin",
       .fixable = 0,
       .coverage = false,
       .style = {.color = true}},
      {.golden = "summary_judge_incomplete.txt",
       .result = judged,
       .rows = all_ran,
       .name = "brief.txt",
       .fixable = 0,
       .coverage = false,
       .style = {}},
      {.golden = "summary_judge_incomplete_color.txt",
       .result = judged,
       .rows = all_ran,
       .name = "brief.txt",
       .fixable = 0,
       .coverage = false,
       .style = {.color = true}},
      {.golden = "summary_ai_partly_disabled.txt",
       .result = judged,
       .rows = one_ai_disabled,
       .name = "brief.txt",
       .fixable = 0,
       .coverage = false,
       .style = {}},
  };
  // The summary shortens paths under HOME, so a fixed value keeps the goldens independent of the
  // machine.
  const ScopedEnv home("HOME", "/home/al");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    expect_golden(c.golden,
                  render_pretty_summary(c.result, c.rows, c.name, c.fixable, c.coverage, c.style));
  }
}

TEST(RenderPrettySummary, SpellsOutTheCounts) {
  const CoverageRows rows = {row("Static rules", 3, 3), row("Statistical", 1, 1),
                             row("AI rules", 0, 0)};
  const std::string summary =
      render_pretty_summary(result_with({}, 1, 1, 100), rows, "a.txt", 0, false, {});
  EXPECT_NE(summary.find("  a.txt   1 words · 1 sentence\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  AI rules        0 run         0 findings\n"), std::string::npos)
      << summary;
  // One finding, one fixable: singular phrase and both hints.
  const CoverageRows one_static = {row("Static rules", 3, 3, {}, {}, 1), row("Statistical", 1, 1),
                                   row("AI rules", 0, 0)};
  // The number of fixable findings is an argument of its own: this finding has no fix, yet the
  // closing line offers to apply 1.
  const std::string one = render_pretty_summary(result_with({finding(Tier::Static)}, 2, 2, 90),
                                                one_static, "a.txt", 1, false, {});
  EXPECT_NE(one.find("  Static rules    3 run         1 finding\n"), std::string::npos) << one;
  EXPECT_NE(one.find("  1 finding · --list to see them · --fix to apply 1\n"), std::string::npos)
      << one;
}

TEST(RenderPrettySummary, ShowsTheHomeFolderAsTildeAndEscapesTheName) {
  const ScopedEnv home("HOME", "/home/al");
  const CoverageRows rows = {row("Static rules", 1, 1), row("Statistical", 0, 0),
                             row("AI rules", 0, 0)};
  const core::LintResult result = result_with({}, 0, 0, 100);
  const auto header = [&](std::string_view name, ReportStyle style) {
    const std::string summary = render_pretty_summary(result, rows, name, 0, false, style);
    // The summary opens with a newline, so the search starts at index 1 to find the end of the
    // header line; adding 1 keeps that newline in the result.
    return summary.substr(0, summary.find('\n', 1) + 1);
  };
  EXPECT_EQ(header("/home/al/x\x1b]0;pwned\x07.md", {.escape_controls = true}),
            "\n  ~/x\\u{1b}]0;pwned\\u{7}.md   0 words · 0 sentences\n");
  // Off a terminal the name is written as typed.
  EXPECT_EQ(header("/home/al/x\x1b.md", {}), "\n  ~/x\x1b.md   0 words · 0 sentences\n");
}

TEST(WithThousandsSeparators, GroupsByThree) {
  // The cases sit on both sides of the first separator, then cover leading groups of three digits,
  // one digit and, for the largest 64-bit value, two.
  struct Case {
    std::uint64_t number;
    const char* expected;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {123456, "123,456"},
               {1234567, "1,234,567"},
               {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
  for (const Case& c : cases) EXPECT_EQ(with_thousands_separators(c.number), c.expected);
}

TEST(CountFixable, MachineApplicableUnlessAnyFixCounts) {
  const auto with_fix = [](core::Applicability applicability) {
    Finding f = finding(Tier::Static);
    // The edits stay empty, so the count rests on the applicability alone.
    f.fix = core::Fix{.applicability = applicability};
    return f;
  };
  const std::vector<Finding> findings = {with_fix(core::Applicability::MachineApplicable),
                                         with_fix(core::Applicability::MaybeIncorrect),
                                         finding(Tier::Static)};
  // The third finding has no fix and counts in neither mode.
  EXPECT_EQ(count_fixable(findings, false), 1U);
  EXPECT_EQ(count_fixable(findings, true), 2U);
}

TEST(RenderSetupHint, OnlyForReasonsTheUserCanAct) {
  using Kind = AiSkipReason::Kind;
  // Both kinds of missing credential give the same hint, without the name of the key. No reason at
  // all, or AI rules that are disabled, gives an empty string, so the output gains no blank line.
  struct Case {
    std::optional<AiSkipReason> reason;
    const char* plain;
  } cases[] = {
      {std::nullopt, ""},
      {AiSkipReason{.kind = Kind::Disabled}, ""},
      {AiSkipReason{.kind = Kind::NoCredentials}, "  Set up AI review: quorvel init\n\n"},
      {AiSkipReason{.kind = Kind::MissingCredential, .key = "ANTHROPIC_API_KEY"},
       "  Set up AI review: quorvel init\n\n"},
      {AiSkipReason{.kind = Kind::LocalNotAcknowledged},
       "  Acknowledge local-model constraints: quorvel init\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(render_setup_hint(c.reason, false), c.plain);
  }
  // The dim sequence wraps only the words; indent and newlines stay outside it.
  EXPECT_EQ(render_setup_hint(AiSkipReason{.kind = Kind::NoCredentials}, true),
            "  \x1b[2mSet up AI review: quorvel init\x1b[0m\n\n");
}

// One finding over `text`, rendered without colour.
std::string list_one(std::string_view text, core::Span span, ReportStyle style = {}) {
  // Line and column are fixed at 1 whatever the span, so the head line reads 1:1 in every case and
  // only the excerpt varies. The head therefore has to come from these fields, not from the span.
  Finding f = finding(Tier::Static);
  f.span = span;
  f.line = 1;
  f.column = 1;
  f.message = "m";
  return render_pretty_findings({f}, text, style);
}

TEST(RenderPrettyFindings, ExcerptAndCaret) {
  std::string words;  // "w00 w01 ... w49": 199 characters on one line
  for (int i = 0; i < 50; ++i) {
    // Padding to two digits makes each word start at four times its number, so w25 fills bytes 100
    // to 103, the span used below.
    words += (i ? " w" : "w") + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  // The repeating digits show which part survives: a passage of 100 characters keeps its first 45
  // and its last 44, which with the ellipsis makes 90.
  const std::string digits = [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "0123456789";
    return s;
  }();
  // The target starts at byte 61. Reaching back 36 bytes lands on byte 25, the second byte of an
  // é, and the next space is byte 60, so the excerpt is cut right before the target.
  std::string accents;  // 30 two-byte characters, then " target"
  for (int i = 0; i < 30; ++i) accents += "é";
  accents += " target";
  // The expected texts fix the context in front of the passage at 36 bytes. With the passage at 41
  // the window starts at byte 5, the start of the line, and nothing is cut. At 42 it starts at
  // byte 6, inside a word, so the cut moves past the space at byte 15 and an ellipsis marks it. In
  // the long line the window opens at 64 and the text resumes with w17 at 68.
  struct Case {
    const char* name;
    std::string text;
    // Offsets count bytes and the end is exclusive: in the first case 17 to 20 is "may", and its
    // carets follow 4 columns of indent plus 17.
    core::Span span;
    // Carets follow the text as shown, not the source: bytes 6 to 19 of the folding case include a
    // run of four white-space characters, yet come out as the ten characters of "beta gamma".
    const char* expected;  // the lines after the head line
  } cases[] = {
      {.name = "whole short line, caret under the passage",
       .text = "We think that it may rain.\nNext line.",
       .span = {17, 20},
       .expected = "    We think that it may rain.\n                     ^^^\n"},
      {.name = "long line cut at spaces on both sides",
       .text = words,
       .span = {100, 103},
       .expected = "    …w17 w18 w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33…\n"
                   "                                     ^^^\n"},
      {.name = "passage over 90 characters shortened, no caret",
       .text = digits,
       .span = {0, 100},
       .expected = "    012345678901234567890123456789012345678901234…"
                   "67890123456789012345678901234567890123456789\n"},
      {.name = "empty passage: excerpt, no caret",
       .text = "Hello world.",
       .span = {5, 5},
       .expected = "    Hello world.\n"},
      {.name = "white space runs become one space, also across lines",
       .text = "alpha beta\n\n  gamma delta",
       .span = {6, 19},
       .expected = "    alpha beta gamma delta\n          ^^^^^^^^^^\n"},
      {.name = "a run that begins before the passage stays in front of it",
       .text = "ab   cd",
       .span = {3, 7},
       .expected = "    ab cd\n       ^^\n"},
      {.name = "columns count characters, not bytes",
       .text = "Ça va très bien",
       .span = {13, 17},
       .expected = "    Ça va très bien\n               ^^^^\n"},
      {.name = "window start inside a two-byte character",
       .text = accents,
       .span = {61, 67},
       .expected = "    …target\n     ^^^^^^\n"},
      {.name = "a line start exactly at the context's reach: no cut",
       .text = "head\n0123456789 123456789 123456789 12345target",
       .span = {41, 47},
       .expected = "    0123456789 123456789 123456789 12345target\n"
                   "                                        ^^^^^^\n"},
      {.name = "one character more: cut after the first space",
       .text = "head\n0123456789 123456789 123456789 123456target",
       .span = {42, 48},
       .expected = "    …123456789 123456789 123456target\n"
                   "                               ^^^^^^\n"},
      {.name = "span past the end is clamped to the text",
       .text = "abc",
       .span = {1, 99},
       .expected = "    abc\n     ^^\n"},
      {.name = "end before start: no excerpt", .text = "abcdef", .span = {4, 2}, .expected = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list_one(c.text, c.span), std::string("\n  1:1  core/x  m\n") + c.expected);
  }
}

TEST(RenderPrettyFindings, EscapesControlCharactersOnATerminal) {
  // The caret line measures the escaped text the user sees.
  EXPECT_EQ(list_one("go a\x1b[2Jb c", {3, 9}, {.escape_controls = true}),
            "\n  1:1  core/x  m\n    go a\\u{1b}[2Jb c\n       ^^^^^^^^^^^\n");
  // Six raw characters get six carets; in the escaped form above, ESC alone takes six columns,
  // giving eleven.
  EXPECT_EQ(list_one("go a\x1b[2Jb c", {3, 9}),
            "\n  1:1  core/x  m\n    go a\x1b[2Jb c\n       ^^^^^^\n");
  // 58 characters, 63 once the ESC is escaped: past the caret limit as shown.
  const std::string long_passage = std::string(57, 'a') + "\x1b";
  EXPECT_EQ(list_one(long_passage, {0, 58}, {.escape_controls = true}),
            "\n  1:1  core/x  m\n    " + std::string(57, 'a') + "\\u{1b}\n");
  // Unescaped, ESC counts as one character, so the same passage stays short enough for its 58
  // carets.
  EXPECT_EQ(list_one(long_passage, {0, 58}),
            "\n  1:1  core/x  m\n    " + long_passage + "\n    " + std::string(58, '^') + "\n");
}

TEST(RenderPrettyFindings, GoldenLists) {
  // The spans are byte offsets into this text and must move with it. The second line begins at 39,
  // so column 49 there matches the span start 87, and the last span ends at 114, the end of the
  // text.
  const std::string text =
      "Dear Sir, we hope this finds you well.\n"
      "It is important to note that the parties agree, in order to settle, to pay.";
  // The third message carries an ESC of its own, which gives the escaping switch something to act
  // on. The last finding covers the whole second line and so overlaps two others.
  std::vector<Finding> findings = {
      {.rule_id = "core/no-sycophantic-openers",
       .severity = Severity::Error,
       .span = {10, 38},
       .message = "Sycophantic opener",
       .line = 1,
       .column = 11},
      {.rule_id = "core/no-throat-clearing",
       .severity = Severity::Warning,
       .span = {39, 67},
       .message = "Throat-clearing phrase",
       .line = 2,
       .column = 1,
       .suggestion = "Delete it and start with the point."},
      {.rule_id = "core/prefer-concise-phrases",
       .severity = Severity::Suggestion,
       .span = {87, 98},
       .message = "Wordy phrase \x1b[31mred",
       .line = 2,
       .column = 49,
       .suggestion = "to"},
      {.rule_id = "core/empty-hedge",
       .severity = Severity::Warning,
       .tier = Tier::Inferential,
       .span = {39, 114},
       .message = "Empty hedge",
       .line = 2,
       .column = 1},
  };
  expect_golden("findings_plain.txt", render_pretty_findings(findings, text, {}));
  expect_golden("findings_color.txt", render_pretty_findings(findings, text, {.color = true}));
  expect_golden("findings_escaped.txt",
                render_pretty_findings(findings, text, {.color = true, .escape_controls = true}));
  EXPECT_EQ(render_pretty_findings({}, text, {}), "  No findings.");
  EXPECT_EQ(render_pretty_findings({}, text, {.color = true}), "  \x1b[32mNo findings.\x1b[0m");
}

}  // namespace
}  // namespace quorvel::cli
