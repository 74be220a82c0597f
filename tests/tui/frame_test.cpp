/*
 * Draws the application into a memory screen of a chosen size and checks text, colours and row
 * positions cell by cell. Going up from the bottom there are the footer, the input, one spacer row
 * and then the transcript, which starts with the banner. Drawing is not a pure read: it pulls the
 * scroll offset back into range and stores it in the state, so some tests draw between key presses
 * to get the corrected value.
 */
#include "tui/frame.h"

#include <gtest/gtest.h>

#include "tui/support/app_fixture.h"
#include "term/draw.h"
#include "tui/transcript.h"

namespace quorvel::tui {
namespace {

using namespace testing;
using term::Span;

class Frame : public AppTest {
 protected:
  // The row that holds the input's "§".
  static int input_row(const term::MemoryBackend& screen) {
    // Takes the topmost row with the marker, so it suits screens with no echoed input in view; -1
    // means there is none.
    for (std::uint16_t y = 0; y < screen.screen().area().height; ++y) {
      if (screen.screen().row_text(y).starts_with("§ ")) return y;
    }
    return -1;
  }
  void fill_transcript(std::size_t rows) {
    // Each entry is a block of a single line and takes one row, which the scroll sums below rely
    // on.
    for (std::size_t i = 0; i < rows; ++i) app.transcript.push_back({term::Line{{Span{"row " + std::to_string(i)}}}});
  }
};

TEST_F(Frame, InputAreaGrowsToEightLines) {
  auto screen = draw(100, 30);
  EXPECT_EQ(input_row(screen), 28);
  EXPECT_TRUE(screen.screen().row_text(29).starts_with("quorvel · Enter to lint"));
  EXPECT_TRUE(screen.screen().row_text(28).starts_with("§ Type or paste text to lint, /help for commands"));
  for (int i = 0; i < 9; ++i) app.input.insert_newline();
  screen = draw(100, 30);
  // Nine breaks make ten lines, of which eight are shown: 30 rows less the footer and 8 give row
  // 21.
  EXPECT_EQ(input_row(screen), 21);  // transcript 20, spacer, input 8, footer
  EXPECT_EQ(screen.screen().at(0, 21).fg, term::kAccent);
  EXPECT_EQ(screen.screen().at(0, 21).modifiers, term::kBold);
}

TEST_F(Frame, BannerRowsAndTheirColours) {
  const auto screen = draw(100, 30);
  const auto& cells = screen.screen();
  EXPECT_TRUE(cells.row_text(0).starts_with("▌ QUORVEL  v0.8.0"));
  EXPECT_EQ(cells.at(0, 0).fg, term::kBar);
  EXPECT_EQ(cells.at(2, 0).fg, term::kAccent);
  EXPECT_EQ(cells.at(2, 0).modifiers, term::kBold);
  EXPECT_TRUE(cells.row_text(3).starts_with("▌ " + std::to_string(app.banner.rule_count) + " rules · judge off · no config file"));
  EXPECT_TRUE(cells.row_text(6).starts_with("  Type or paste text, then press Enter to lint it"));
  EXPECT_TRUE(cells.row_text(7).starts_with("  /open browse files · /fix apply fixes · /help all commands"));

  // Renders the banner alone and returns its fourth line, so the rule count and path can be set
  // freely.
  const auto fourth = [](std::size_t rules, std::optional<std::string> config) {
    return line_text(render_banner(BannerInfo{.version = "0.8.0", .config_path = config, .rule_count = rules})[3]);
  };
  // A count of one takes the singular.
  EXPECT_EQ(fourth(1, std::nullopt), "▌ 1 rule · judge off · no config file");
  EXPECT_EQ(fourth(2, "/p/.quorvel/config.json"), "▌ 2 rules · judge off · /p/.quorvel/config.json");
}

TEST_F(Frame, NarrowScreenDrawsOnlyInputAndFooter) {
  const auto screen = draw(7, 10);
  for (std::uint16_t y = 0; y < 8; ++y) EXPECT_EQ(screen.screen().row_text(y), "       ") << y;
  EXPECT_EQ(input_row(screen), 8);
  // The footer is cut at the screen's edge, and its first word is exactly seven columns wide.
  EXPECT_EQ(screen.screen().row_text(9), "quorvel");
}

TEST_F(Frame, ScrollIsClampedToTheTranscript) {
  fill_transcript(91);  // with the banner's 9 rows: 100 rows, in a 20-row area
  auto screen = draw(100, 23);
  // The last 20 of 100 rows start at display row 80; less the banner's 9, that is "row 71".
  EXPECT_EQ(screen.screen().row_text(0).substr(0, 7), "row 71 ");  // display rows 80..99
  EXPECT_EQ(screen.screen().row_text(19).substr(0, 7), "row 90 ");
  app.scroll = 500;
  screen = draw(100, 23);
  // 500 is cut to 100 - 20 = 80, the offset at which the first row is at the top, and the cut
  // value is written back.
  EXPECT_EQ(app.scroll, 80u);
  EXPECT_TRUE(screen.screen().row_text(0).starts_with("▌ QUORVEL"));

  // Fifteen rows too tall: a hundred Page Ups show the top, one Page Down moves ten.
  app.transcript.clear();
  app.scroll = 0;
  fill_transcript(26);  // 35 rows in a 20-row area
  // With no drawing in between, the offset runs up to 1000. The draw that follows has to store 15,
  // or the single Page Down would seem to do nothing.
  for (int i = 0; i < 100; ++i) press(key(term::KeyCode::PageUp));
  screen = draw(100, 23);
  EXPECT_EQ(app.scroll, 15u);
  EXPECT_TRUE(screen.screen().row_text(0).starts_with("▌ QUORVEL"));
  press(key(term::KeyCode::PageDown));
  screen = draw(100, 23);
  // Offset 15 - 10 = 5, so the view starts at display row 35 - 20 - 5 = 10, which is "row 1" after
  // the 9 banner rows.
  EXPECT_EQ(screen.screen().row_text(0).substr(0, 6), "row 1 ");

  // A transcript that fits stays at the top whatever the offset.
  app.transcript.clear();
  press(key(term::KeyCode::PageUp));
  screen = draw(100, 23);
  EXPECT_EQ(app.scroll, 0u);
  EXPECT_TRUE(screen.screen().row_text(0).starts_with("▌ QUORVEL"));
}

TEST_F(Frame, EchoWrapsAndIsTintedAcrossTheWidth) {
  std::string words;
  // 35 times 5 characters plus "end" makes 178, too long for two rows of 80.
  for (int i = 0; i < 35; ++i) words += "word ";
  push_user_input(app, words + "end");
  const auto screen = draw(80, 30);
  const auto& cells = screen.screen();
  // Banner rows 0..8, blank 9, then the echo on rows 10, 11 and 12.
  EXPECT_TRUE(cells.row_text(10).starts_with("§ word"));
  EXPECT_NE(cells.row_text(12).find("word end"), std::string::npos);
  for (std::uint16_t y = 10; y <= 12; ++y) {
    // Covers the columns past the end of the text too: the tint fills the row, not just the words.
    for (std::uint16_t x = 0; x < 80; ++x) ASSERT_EQ(cells.at(x, y).bg, term::kTint) << x << "," << y;
  }
  EXPECT_EQ(cells.at(0, 13).bg, std::nullopt);
}

TEST_F(Frame, FooterShowsThePathAndTheScoreInItsColour) {
  EXPECT_EQ(line_text(footer_line(app)), "quorvel · Enter to lint · /help for commands · Ctrl+C to quit");
  app.last_path = "notes.md";
  struct Case {
    std::int32_t score;
    term::Rgb colour;
  };
  // Scores on both sides of each border: accent up to 49, amber from 50 to 79, the success colour
  // from 80.
  for (const Case& row : {Case{49, term::kAccent}, Case{50, term::kAmber}, Case{79, term::kAmber}, Case{80, term::kSuccess}}) {
    SCOPED_TRACE(row.score);
    app.last_result = core::LintResult{.score = row.score};
    const term::Line footer = footer_line(app);
    EXPECT_EQ(line_text(footer), "quorvel · Enter to lint · /help for commands · Ctrl+C to quit · notes.md · score " +
                                     std::to_string(row.score) + "/100");
    EXPECT_EQ(footer.spans[3], (Span{"notes.md", term::fg(term::kAccent)}));
    EXPECT_EQ(footer.spans.back().style.fg, row.colour);
  }
  app.picker = FilePicker{};
  // An open picker replaces the whole footer, even though a path and a score are still set.
  EXPECT_EQ(line_text(footer_line(app)), "open file · ↑↓ select · Enter open · ← parent · type to filter · Esc cancel");
}

TEST_F(Frame, DocumentEscapesNeverReachTheTerminal) {
  write("evil.txt", "Title \x1b]0;pwned\x07 and \x1b[2J clear.\n");
  submit("/open evil.txt");
  const auto screen = draw(100, 30);
  // These are the bytes a full repaint would send, so the checks also require that the renderer
  // itself does not use the clear-screen sequence.
  const std::string bytes = term::render_full(screen.screen());
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(screen.screen_text().find("]0;pwned"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::tui
