/*
 * Feeds keys, pastes and submitted lines to the application state and checks the state afterwards,
 * with no terminal involved. The fixture's press and submit return an exit code when the program
 * should end and nullopt when it should go on. State carries over from one press to the next
 * within a test, so the order of calls matters, above all for exit codes, which follow the latest
 * lint.
 */
#include "tui/app.h"

#include <gtest/gtest.h>

#include "tui/support/app_fixture.h"

namespace quorvel::tui {
namespace {

using namespace testing;
using term::KeyCode;

class AppKeys : public AppTest {};

TEST_F(AppKeys, LineBreakKeysGrowTheInputAndSubmitKeysDoNot) {
  struct Case {
    const char* name;
    term::KeyEvent key;
    std::size_t lines;  // input lines after "a", the key, "b"
  };
  const Case cases[] = {
      {"alt+enter", enter(term::kAlt), 2},
      {"ctrl+enter", enter(term::kCtrl), 2},
      {"ctrl+j", ch(U'j', term::kCtrl), 2},
      {"shift+enter submits", enter(term::kShift), 1},
      {"enter submits", enter(), 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh state for each row, so input left by the row before does not count. The registry is
    // moved across from the old state.
    app = new_app_state({}, std::move(app.registry), std::nullopt, app.banner);
    press_text("a");
    EXPECT_EQ(press(row.key), std::nullopt);
    press_text("b");
    // A break key leaves "a" and "b" on two lines. A submit key takes "a" away first, so "b"
    // stands alone on one.
    EXPECT_EQ(app.input.lines().size(), row.lines);
  }
}

TEST_F(AppKeys, BlankInputIsNotSubmitted) {
  press_text("   ");
  press(enter(term::kAlt));
  press_text("  ");
  press(enter());
  EXPECT_TRUE(app.transcript.empty());
  // The refused text stays in the input, line break included.
  EXPECT_EQ(app.input.text(), "   \n  ");
}

TEST_F(AppKeys, EscClearsTheInputAndItsHistory) {
  press_text("draft");
  press(key(KeyCode::Esc));
  EXPECT_TRUE(app.input.is_empty());
  // Undo must not bring "draft" back, since Esc drops the edit history too.
  press(ch(U'z', term::kCtrl));
  EXPECT_TRUE(app.input.is_empty());
}

TEST_F(AppKeys, PasteInsertsAtTheCursorInEitherMode) {
  press_text("ab");
  // Puts the cursor between a and b, so the paste has to split the text and leave the cursor after
  // the 3.
  press(key(KeyCode::Left));
  press(term::PasteEvent{"1\n2\n3"});
  EXPECT_EQ(app.input.text(), "a1\n2\n3b");
  // With the picker open, typed characters go to its filter but a paste still goes to the input,
  // just before the b.
  press(ch(U'o', term::kCtrl));
  ASSERT_TRUE(app.picker);
  press(term::PasteEvent{"x"});
  EXPECT_EQ(app.input.text(), "a1\n2\n3xb");
  EXPECT_TRUE(app.picker->filter.empty());
}

TEST_F(AppKeys, QuitKeysAndWordsEndWithTheLastResult) {
  EXPECT_EQ(press(ch(U'c', term::kCtrl)), 0);  // right after start
  EXPECT_EQ(press(ch(U'q', term::kCtrl | term::kShift)), 0);

  EXPECT_EQ(submit(kOneError), std::nullopt);
  EXPECT_EQ(press(ch(U'q', term::kCtrl)), 1);
  // A clean lint replaces the earlier error, so the exit code drops from 1 back to 0.
  EXPECT_EQ(submit(kClean), std::nullopt);
  EXPECT_EQ(press(ch(U'c', term::kCtrl)), 0);
  submit(kOneWarning);  // warnings never count
  EXPECT_EQ(exit_code(app), 0);

  submit(kOneError);
  // A quit word is not linted, so the result with the error survives and all four spellings give
  // 1.
  for (const char* word : {"/q", "/quit", "/exit", "  /quit  "}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(submit(word), 1);
  }
  press(ch(U'o', term::kCtrl));
  EXPECT_EQ(press(ch(U'c', term::kCtrl)), 1);  // from the picker too
}

TEST_F(AppKeys, CommandWordsAreCaseSensitiveAndCutAtWhitespace) {
  EXPECT_EQ(submit("/Quit"), std::nullopt);
  EXPECT_EQ(transcript_texts().back(), "◆ Unknown command: /Quit — try /help");
  submit("/");
  EXPECT_EQ(transcript_texts().back(), "◆ Unknown command: / — try /help");
  submit("   /help and more");
  // The echo keeps the leading spaces, though they are skipped when the command word is read.
  EXPECT_TRUE(transcript_has("§    /help and more"));
  EXPECT_TRUE(transcript_has("◆ Commands"));
}

TEST_F(AppKeys, SubmittingSetsTheLastTextAndScrollsToTheEnd) {
  app.scroll = 40;
  submit("  " + std::string(kOneWarning) + "  ");
  EXPECT_EQ(app.scroll, 0u);
  // The outer spaces are trimmed before the text is linted and stored.
  EXPECT_EQ(app.last_text, kOneWarning);
  EXPECT_EQ(app.last_path, std::nullopt);
  EXPECT_FALSE(app.from_file);
  EXPECT_TRUE(app.input.is_empty());
  ASSERT_TRUE(app.last_result);
  EXPECT_EQ(app.last_result->findings.size(), 1u);
}

TEST_F(AppKeys, PageKeysMoveTheScrollOffset) {
  press(key(KeyCode::PageUp));
  press(key(KeyCode::PageUp));
  // Ten rows a page. Nothing is drawn in this test, so the offset is not held to the transcript's
  // length.
  EXPECT_EQ(app.scroll, 20u);
  press(key(KeyCode::PageDown));
  EXPECT_EQ(app.scroll, 10u);
  press(key(KeyCode::PageDown));
  press(key(KeyCode::PageDown));
  EXPECT_EQ(app.scroll, 0u);
}

}  // namespace
}  // namespace quorvel::tui
