/*
 * Drives the text field with key events and pasted text, then checks its text, cursor, undo steps
 * and drawing. Cursor positions are a line and a column, both from zero, and columns count
 * characters, not bytes. Typed keys go through handle_key() and pasted text through insert_text(),
 * which matters for undo: each key is a step of its own, a paste is one step as a whole. Drawing
 * scrolls just as far as the cursor needs to stay visible.
 */
#include "term/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::term {
namespace {

KeyEvent key(KeyCode code, KeyModifiers modifiers = 0) { return KeyEvent{code, 0, modifiers}; }
KeyEvent ch(char32_t c, KeyModifiers modifiers = 0) { return KeyEvent{KeyCode::Char, c, modifiers}; }

// Sends one key event per character, so undo takes the text back a character at a time.
void type(TextInput& input, std::u32string text) {
  for (char32_t c : text) input.handle_key(ch(c));
}

TEST(TextInput, EditingKeys) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::string text;
    TextPosition cursor;
  };
  const KeyEvent left = key(KeyCode::Left), right = key(KeyCode::Right), up = key(KeyCode::Up),
                 down = key(KeyCode::Down), bs = key(KeyCode::Backspace), enter = key(KeyCode::Enter);
  // In the row on keeping the column, the cursor reaches column 2 of "abc", moves down to "d",
  // where it can go no further than column 1, and returns to column 2 on the way up: the wanted
  // column is remembered, not the shortened one. Cutting a line with Ctrl+X takes its line break
  // too, which is why pasting "a" back leaves the cursor at the start of "b".
  const Case cases[] = {
      {"typing", {ch(U'a'), ch(U'é'), ch(U'b')}, "aéb", {0, 3}},
      {"insert in the middle", {ch(U'a'), ch(U'c'), left, ch(U'b')}, "abc", {0, 2}},
      {"enter splits the line", {ch(U'a'), ch(U'b'), left, enter}, "a\nb", {1, 0}},
      {"backspace joins lines", {ch(U'a'), enter, ch(U'b'), left, bs}, "ab", {0, 1}},
      {"delete joins the next line", {ch(U'a'), enter, ch(U'b'), up, key(KeyCode::Delete)}, "ab", {0, 1}},
      {"left wraps to the line above", {ch(U'a'), enter, left}, "a\n", {0, 1}},
      {"up and down keep the column", {ch(U'a'), ch(U'b'), ch(U'c'), enter, ch(U'd'), up, right, down, up}, "abc\nd",
       {0, 2}},
      {"home, end, ctrl+a, ctrl+e",
       {ch(U'a'), ch(U'b'), key(KeyCode::Home), ch(U'<'), ch(U'e', kCtrl), ch(U'>'), ch(U'a', kCtrl)}, "<ab>", {0, 0}},
      {"word moves", {ch(U'a'), ch(U' '), ch(U'b'), ch(U'c'), key(KeyCode::Left, kCtrl), ch(U'|')}, "a |bc", {0, 3}},
      {"ctrl+w cuts the word before, ctrl+v pastes it",
       {ch(U'a'), ch(U' '), ch(U'b'), ch(U'c'), ch(U'w', kCtrl), ch(U'v', kCtrl), ch(U'v', kCtrl)}, "a bcbc", {0, 6}},
      {"ctrl+k cuts to the line end", {ch(U'a'), ch(U'b'), left, ch(U'k', kCtrl)}, "a", {0, 1}},
      {"ctrl+u cuts to the line start", {ch(U'a'), ch(U'b'), left, ch(U'u', kCtrl)}, "b", {0, 0}},
      {"ctrl+x cuts the line", {ch(U'a'), enter, ch(U'b'), up, ch(U'x', kCtrl), ch(U'v', kCtrl)}, "a\nb", {1, 0}},
      {"alt+w copies the line", {ch(U'a'), ch(U'w', kAlt), ch(U'v', kCtrl)}, "aa", {0, 2}},
      {"control characters are not typed", {ch(U'\x1b'), ch(U'a')}, "a", {0, 1}},
      {"backspace at the start does nothing", {bs, key(KeyCode::Delete)}, "", {0, 0}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TextInput input;
    for (const KeyEvent& pressed : row.keys) input.handle_key(pressed);
    EXPECT_EQ(input.text(), row.text);
    EXPECT_EQ(input.cursor(), row.cursor);
  }
}

TEST(TextInput, UndoAndRedoWalkEveryEdit) {
  TextInput input;
  type(input, U"ab");
  input.insert_text("x\r\ny\rz");
  // CR LF and a lone CR each count as one line break.
  EXPECT_EQ(input.lines(), (std::vector<std::string>{"abx", "y", "z"}));
  input.handle_key(key(KeyCode::Backspace));
  input.handle_key(ch(U'k', kCtrl));  // at the end of the last line: nothing to cut, no step
  std::vector<std::string> seen = {input.text()};
  while (input.undo()) seen.push_back(input.text());
  // Read from the newest state back: the Backspace removed z, the paste goes in one step, and the
  // typed b and a go one by one. An extra entry here would mean that an edit without effect had
  // been recorded.
  EXPECT_EQ(seen, (std::vector<std::string>{"abx\ny\n", "abx\ny\nz", "ab", "a", ""}));
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(input.cursor(), (TextPosition{0, 0}));
  // The body is empty because the condition does the work; redo() returns false once nothing is
  // left.
  while (input.redo()) {
  }
  EXPECT_EQ(input.text(), seen.front());
  // A new edit after an undo drops what could have been redone.
  input.undo();
  input.handle_key(ch(U'!'));
  EXPECT_FALSE(input.redo());
}

TEST(TextInput, PastedTextKeepsLineBreaksAndDropsControls) {
  TextInput input;
  type(input, U"[]");
  input.handle_key(key(KeyCode::Left));
  input.insert_text("one\r\ntwo\n\x1b[31mthree\tfour");
  // ESC is dropped but the rest of its sequence stays as text. The tab is kept, unlike in Buffer,
  // where it becomes a space.
  EXPECT_EQ(input.lines(), (std::vector<std::string>{"[one", "two", "[31mthree\tfour]"}));
  // The column counts "[31m" as 4, "three" as 5, the tab as 1 and "four" as 4, which is 14, just
  // before the closing bracket.
  EXPECT_EQ(input.cursor(), (TextPosition{2, 14}));
  input.undo();
  EXPECT_EQ(input.text(), "[]");
  EXPECT_EQ(input.cursor(), (TextPosition{0, 1}));
  // Bytes that are not UTF-8 become U+FFFD, so the lines always are.
  input.insert_text("a\xff\xc3");
  EXPECT_EQ(input.text(), "[a\uFFFD\uFFFD]");
  // 0xC3 begins a two-byte character that never ends, so it gets a replacement of its own: column
  // 1 plus three characters is 4.
  EXPECT_EQ(input.cursor(), (TextPosition{0, 4}));
}

TEST(TextInput, PlaceholderAndReverseCursor) {
  TextInput input;
  input.set_placeholder("Type here", Style{.fg = Rgb{130, 121, 111}});
  Buffer buffer(Rect{0, 0, 12, 1});
  input.render(buffer, Rect{0, 0, 12, 1});
  EXPECT_EQ(buffer.row_text(0), "Type here   ");
  EXPECT_EQ(buffer.at(1, 0).fg, (Rgb{130, 121, 111}));
  // An empty field still shows its cursor, over the first letter of the placeholder.
  EXPECT_EQ(buffer.at(0, 0).modifiers, kReverse);

  type(input, U"ab");
  input.handle_key(key(KeyCode::Left));
  // A new buffer for each drawing, so that a reversed cell from the one before cannot be mistaken
  // for the cursor.
  Buffer typed(Rect{0, 0, 12, 1});
  input.render(typed, Rect{0, 0, 12, 1});
  EXPECT_EQ(typed.row_text(0), "ab          ");
  EXPECT_EQ(typed.at(0, 0).modifiers, 0);
  EXPECT_EQ(typed.at(1, 0).modifiers, kReverse);
  input.handle_key(key(KeyCode::End));
  Buffer at_end(Rect{0, 0, 12, 1});
  input.render(at_end, Rect{0, 0, 12, 1});
  // After the last character the cursor needs a cell of its own, here the blank at column 2.
  EXPECT_EQ(at_end.at(2, 0).modifiers, kReverse);
}

TEST(TextInput, ScrollsToKeepTheCursorInView) {
  TextInput input;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) input.insert_newline();
    input.insert_text("line " + std::to_string(i));
  }
  Buffer buffer(Rect{0, 0, 10, 8});
  input.render(buffer, Rect{0, 0, 10, 8});
  EXPECT_EQ(buffer.row_text(0), "line 4    ");
  EXPECT_EQ(buffer.row_text(7), "line 11   ");
  for (int i = 0; i < 11; ++i) input.handle_key(key(KeyCode::Up));
  input.render(buffer, Rect{0, 0, 10, 8});
  EXPECT_EQ(buffer.row_text(0), "line 0    ");
  // A line wider than the area scrolls sideways with the cursor.
  TextInput wide;
  wide.insert_text("abcdefghijklmnop");
  Buffer row(Rect{0, 0, 5, 1});
  wide.render(row, Rect{0, 0, 5, 1});
  // Sixteen letters put the cursor at column 16. It takes the last of the five cells, so the row
  // starts at column 16 - 4 = 12, the letter m.
  EXPECT_EQ(row.row_text(0), "mnop ");
  EXPECT_EQ(row.at(4, 0).modifiers, kReverse);
}

}  // namespace
}  // namespace quorvel::term
