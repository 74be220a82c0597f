/*
 * Checks the transcript that linting and slash commands leave behind, down to the text and style
 * of single spans. Some tests call the transcript functions directly; others submit typed commands
 * through the fixture, which adds an echo of the input in front of the result. Many checks use
 * fixed indices, so they depend on the exact number of lines each block pushes, blank ones
 * included. The tests also check what the app remembers between commands: the last text, its path
 * and the last result.
 */
#include "tui/transcript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tui/support/app_fixture.h"
#include "term/draw.h"

namespace quorvel::tui {
namespace {

using namespace testing;
using term::Span;
using term::Style;

class Transcript : public AppTest {};

// Reads in binary mode so that the comparison with the original text is byte for byte.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(Transcript, EchoedInputIsTintedLineByLine) {
  push_user_input(app, "one\r\ntwo\n");
  // A blank line comes first, then one line per input line. "\r\n" counts as a single break, and
  // the final "\n" adds no empty line.
  ASSERT_EQ(app.transcript.size(), 3u);
  EXPECT_EQ(app.transcript[0], term::TranscriptLine{});
  const Style tint{.bg = term::kTint};
  EXPECT_EQ(app.transcript[1].line.spans,
            (std::vector<Span>{Span{"§ ", Style{.fg = term::kAccent, .bg = term::kTint}}, Span{"one", tint}}));
  // Later lines get two spaces in place of the "§ " marker, which keeps the text in one column.
  EXPECT_EQ(app.transcript[2].line.spans, (std::vector<Span>{Span{"  ", tint}, Span{"two", tint}}));
  EXPECT_EQ(app.transcript[2].fill, tint);
}

TEST_F(Transcript, CleanLintShowsTheSummaryInGreen) {
  tui_lint_text(app, "The cat sat down today.");
  ASSERT_EQ(app.transcript.size(), 3u);
  const term::Line& summary = app.transcript[1].line;
  ASSERT_EQ(summary.spans.size(), 3u);
  EXPECT_EQ(summary.spans[0], (Span{"◆ ", term::fg(term::kAccent)}));
  EXPECT_EQ(summary.spans[1], (Span{"No issues found", term::bold_fg(term::kSuccess)}));
  EXPECT_EQ(summary.spans[2], (Span{" · score 100/100 · 5 words, 1 sentence", term::fg(term::kDim)}));
}

TEST_F(Transcript, FindingLinesShowLabelPositionRuleAndMessage) {
  // "Some  " is six characters on the third line, so the warning begins at column 7 and the
  // position reads 3:7.
  tui_lint_text(app, std::string("First line.\nSecond line.\nSome  ") + kOneWarning);
  ASSERT_TRUE(app.last_result);
  ASSERT_EQ(app.last_result->findings.size(), 1u);
  const core::Finding& finding = app.last_result->findings[0];
  EXPECT_TRUE(line_text(app.transcript[1].line).starts_with("◆ 1 issue · score "));
  const term::Line& line = app.transcript[2].line;
  ASSERT_EQ(line.spans.size(), 6u);
  EXPECT_EQ(line.spans[0], Span{"  "});
  // Padded to six columns, the same width as "error " below, so that the positions line up.
  EXPECT_EQ(line.spans[1], (Span{"warn  ", term::fg(term::kAmber)}));
  EXPECT_EQ(line.spans[2], (Span{"3:7 ", term::fg(term::kDim)}));
  EXPECT_EQ(line.spans[3], (Span{finding.rule_id.str(), term::fg(term::kAccent)}));
  EXPECT_EQ(line.spans[4], Span{" "});
  EXPECT_EQ(line.spans[5], Span{finding.message.str()});
  EXPECT_EQ(app.transcript[3].line.spans[1], (Span{std::string(finding.excerpt.view()), term::fg(term::kDim)}));
  ASSERT_TRUE(finding.suggestion);
  EXPECT_EQ(app.transcript[4].line.spans[1], (Span{"→ " + finding.suggestion->str(), term::fg(term::kSuccess)}));

  tui_lint_text(app, kOneError);
  // A finding's line is the third of its block. The first lint filled indices 0 to 5, so the
  // second block starts at 6 and its finding is at 8.
  EXPECT_EQ(app.transcript[8].line.spans[1], (Span{"error ", term::fg(term::kAccent)}));
}

TEST_F(Transcript, OpeningFiles) {
  write("notes.md", "line one\nline two\n");
  write("empty.txt", "");
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so this file exists but cannot be read as
  // text.
  write("word.docx", std::string("PK\x03\x04\xff\xfe", 6));
  std::filesystem::create_directories(work() / "folder");
  struct Case {
    std::string argument;
    std::string last_line;
  };
  // The rows share one app and run in order. The checks after the loop need empty.txt to be the
  // last row that loads. Quotes and "~" are taken as plain characters of the name, with no
  // shell-style expansion.
  const Case cases[] = {
      {"notes.md", "◆ Loaded notes.md (2 lines)"},
      {"empty.txt", "◆ Loaded empty.txt (0 lines)"},
      {"folder", "◆ Not a file: folder"},
      {"missing.txt", "◆ Path does not exist: missing.txt"},
      {"\"notes.md\"", "◆ Path does not exist: \"notes.md\""},
      {"~/notes.md", "◆ Path does not exist: ~/notes.md"},
      {"word.docx", "◆ stream did not contain valid UTF-8"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.argument);
    app.transcript.clear();
    submit("/open " + row.argument);
    const auto texts = transcript_texts();
    const bool loaded = row.last_line.starts_with("◆ Loaded");
    ASSERT_GE(texts.size(), loaded ? 4u : 2u);
    // The echo takes indices 0 and 1 and a blank line follows, so a load notice is at 3 and more
    // lines may come after it. An error is the last line pushed.
    EXPECT_EQ(texts[loaded ? 3 : texts.size() - 1], row.last_line);
  }
  EXPECT_EQ(app.last_path, "empty.txt");  // failed opens keep the last good one
  EXPECT_EQ(app.last_text, "");
  EXPECT_TRUE(app.from_file);
}

TEST_F(Transcript, FixShowsTheDiffAndLeavesTheFileAlone) {
  submit("/fix");
  EXPECT_EQ(transcript_texts().back(), "◆ Nothing to fix yet — lint some text first.");

  const std::string original = std::string("Keep this.\n") + kOneWarning + "\nAnd this.\n";
  const auto path = write("memo.txt", original);
  submit("/open memo.txt");
  submit("/fix");
  const auto texts = transcript_texts();
  // Searched for by text, because the output of /open and the echoes come before it.
  const auto changes = std::find(texts.begin(), texts.end(), "◆ Changes · memo.txt is unchanged on disk");
  ASSERT_NE(changes, texts.end());
  // Two spaces of margin plus two where a changed line has "- " or "+ ".
  EXPECT_EQ(*(changes + 1), "    Keep this.");
  EXPECT_EQ(*(changes + 2), std::string("  - ") + kOneWarning);
  // Just the prefix is checked, leaving the wording of the fix to the rule.
  EXPECT_TRUE((changes + 3)->starts_with("  + "));
  EXPECT_EQ(*(changes + 4), "    And this.");
  EXPECT_EQ(file_bytes(path), original);
  EXPECT_EQ(app.last_path, "memo.txt");
  // The remembered text is now the fixed one and no longer matches the file, though the path is
  // kept.
  EXPECT_FALSE(app.from_file);
  EXPECT_NE(app.last_text, original);
  EXPECT_TRUE(app.last_result->findings.empty());

  // A copy, since the second /fix must leave the stored result equal to this one.
  const core::LintResult before = *app.last_result;
  submit("/fix");
  EXPECT_EQ(transcript_texts().back(), "◆ No applicable fixes.");
  EXPECT_EQ(app.last_result, before);
}

TEST_F(Transcript, PromptNeedsALintWithFindings) {
  submit("/prompt");
  EXPECT_EQ(transcript_texts().back(), "◆ Nothing to prompt yet — lint some text first.");
  submit(kClean);
  submit("/prompt");
  EXPECT_EQ(transcript_texts().back(), "◆ No issues found — nothing to fix.");
  submit(kOneWarning);
  const std::size_t before = app.transcript.size();
  submit("/prompt");
  const auto texts = transcript_texts();
  // From `before` on come a blank line, the echoed command and another blank line, so the heading
  // is the fourth new line.
  EXPECT_EQ(texts[before + 3], "◆ Copy this into your AI model");
  bool has_heading = false;
  for (std::size_t i = before + 4; i < app.transcript.size(); ++i) {
    const auto& spans = app.transcript[i].line.spans;
    // Blank lines have no spans, so spans[0] must not be read on them.
    if (spans.empty()) continue;
    const bool heading = spans[0].text.starts_with("  ## ");
    has_heading |= heading;
    EXPECT_EQ(spans[0].style.fg, heading ? term::kAccent : term::kDim) << spans[0].text;
  }
  EXPECT_TRUE(has_heading);
}

TEST_F(Transcript, HelpAndClear) {
  submit("/help");
  const auto texts = transcript_texts();
  // The echo and a blank line fill indices 0 to 2. The heading is followed by six command rows at
  // 4 to 9 and the key hints at 10.
  EXPECT_EQ(texts[3], "◆ Commands");
  EXPECT_EQ(texts[4], "  /open <path>  lint a file (bare /open browses)");
  EXPECT_EQ(texts[9], "  /quit         exit (also Ctrl+C)");
  EXPECT_EQ(texts[10], "  Enter lint · Alt+Enter newline · Ctrl+O browse · PgUp/PgDn scroll · Esc clear input");
  submit(kOneWarning);
  submit("/clear");
  // The command's own echo is gone too, because it is pushed before the command runs.
  EXPECT_TRUE(app.transcript.empty());
  // Clearing affects what is shown, not what is remembered, so /fix and /prompt still have a text
  // to work on.
  EXPECT_TRUE(app.last_result);
  EXPECT_EQ(app.last_text, kOneWarning);
}

}  // namespace
}  // namespace quorvel::tui
