/*
 * Tests the file picker both as a plain listing and through key presses in the running application
 * state. A listing is built for one folder and holds its entries, a filter and a selected row, and
 * that row is counted among the entries that pass the filter. Changing the filter or the folder
 * starts the selection again at the top, which the key sequences here depend on. Drawn boxes are
 * checked against the size of the transcript area they cover.
 */
#include "tui/picker.h"

#include <gtest/gtest.h>

#include "tui/support/app_fixture.h"
#include "term/draw.h"
#include "tui/frame.h"

namespace quorvel::tui {
namespace {

using namespace testing;
using term::KeyCode;

class Picker : public AppTest {};

// Adds a slash to folders, so one list of strings can check order and kind together.
std::vector<std::string> names(const FilePicker& picker) {
  std::vector<std::string> out;
  for (const PickerEntry& entry : picker.entries) out.push_back(entry.is_dir ? entry.name + "/" : entry.name);
  return out;
}

TEST_F(Picker, ListsParentThenFoldersThenFilesByLowerCaseName) {
  write("b.txt", "");
  write("A.txt", "");
  write(".hidden", "");
  std::filesystem::create_directories(work() / "sub");
  std::filesystem::create_directories(work() / "Docs");
  // A link to a folder is listed with the files and without a slash.
  std::filesystem::create_symlink(work() / "sub", work() / "link-to-sub");
  const FilePicker picker = new_file_picker(work());
  EXPECT_EQ(names(picker), (std::vector<std::string>{"../", "Docs/", "sub/", ".hidden", "A.txt", "b.txt", "link-to-sub"}));
  EXPECT_EQ(new_file_picker("/").entries.front().name == "..", false);  // the root has no parent row
}

TEST_F(Picker, NamesEqualButForCaseKeepTheListingsOrder) {
  for (const char* name : {"note.txt", "NOTE.txt", "Note.txt"}) write(name, "");
  // The three names are equal in lower case, so sorting must leave them as the file system lists
  // them. That order is not fixed, hence it is read here rather than written out.
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(work())) listed.push_back(entry.path().filename());
  listed.insert(listed.begin(), "../");
  EXPECT_EQ(names(new_file_picker(work())), listed);
}

TEST_F(Picker, FilterNarrowsAndResetsTheSelection) {
  for (const char* name : {"text.md", "TXT-notes", "other.md", "ctx.txt"}) write(name, "");
  press(ch(U'o', term::kCtrl));
  ASSERT_TRUE(app.picker);
  // Moves off the first row, so that the return to 0 after typing can be seen.
  press(key(KeyCode::Down));
  press(ch(U'T'));
  press(ch(U'X'));
  EXPECT_EQ(app.picker->filter, "TX");
  EXPECT_EQ(app.picker->selected, 0u);
  // "TX" matches ctx.txt and TXT-notes without regard to case, but not text.md, where an e comes
  // between. The parent row is filtered out as well.
  EXPECT_EQ(picker_selected_entry(*app.picker)->name, "ctx.txt");
  press(key(KeyCode::Down));
  EXPECT_EQ(picker_selected_entry(*app.picker)->name, "TXT-notes");
  // Shortens the filter while there is one. The selection was on row 1 and goes back to the first
  // match.
  press(key(KeyCode::Backspace));
  EXPECT_EQ(app.picker->filter, "T");
  EXPECT_EQ(picker_selected_entry(*app.picker)->name, "ctx.txt");
  press(ch(U'q'));
  press(ch(U'q'));
  // With no match there is no selected entry, and the three keys below must leave the picker open
  // and unharmed.
  EXPECT_EQ(picker_selected_entry(*app.picker), nullptr);
  for (KeyCode code : {KeyCode::Up, KeyCode::Down, KeyCode::Enter}) press(key(code));
  EXPECT_TRUE(app.picker);
  auto screen = draw();
  EXPECT_NE(screen.screen_text().find("│no matches"), std::string::npos);
  EXPECT_NE(screen.screen_text().find("╰ filter: Tqq ─"), std::string::npos);
  press(key(KeyCode::Esc));
  EXPECT_FALSE(app.picker);
}

TEST_F(Picker, MovesBetweenFoldersAndOpensAFile) {
  write("sub/inner.txt", std::string(kOneWarning) + "\n");
  press(ch(U'o', term::kCtrl));
  press(key(KeyCode::Down));  // sub/
  press(ch(U's'));            // filter: the first row again
  press(key(KeyCode::Right));
  EXPECT_EQ(app.picker->dir, work() / "sub");
  EXPECT_TRUE(app.picker->filter.empty());
  press(key(KeyCode::Backspace));  // empty filter: up
  EXPECT_EQ(app.picker->dir, work());
  // Back in the starting folder with the parent row selected: one Down reaches sub/, and inside it
  // one more reaches inner.txt.
  press(key(KeyCode::Down));
  press(enter());
  press(key(KeyCode::Down));
  press(enter());
  EXPECT_FALSE(app.picker);
  const std::string path = (work() / "sub" / "inner.txt").string();
  // Choosing a file acts like typing /open with its full path, echo included.
  EXPECT_TRUE(transcript_has("§ /open " + path));
  EXPECT_TRUE(transcript_has("◆ Loaded " + path + " (1 line)"));
  EXPECT_EQ(app.last_path, path);
}

TEST_F(Picker, WindowKeepsTheSelectionOnTheLastLine) {
  // The leading zero makes order by name agree with order by number, so file n is on row n + 1.
  for (int i = 0; i < 39; ++i) write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i), "");
  app.picker = new_file_picker(work());  // ".." and 39 files: 40 rows
  for (int i = 0; i < 20; ++i) press(key(KeyCode::Down));
  EXPECT_EQ(app.picker->selected, 20u);
  // 30 rows: transcript of 27, the box its bottom 16, 14 lines inside.
  const auto screen = draw(60, 30);
  // The box starts at row 27 - 16 = 11 and its entries fill rows 12 to 25. With row 20 selected on
  // the last line, the first one shown is 20 - 13 = 7.
  EXPECT_TRUE(screen.screen().row_text(11).starts_with("╭ open file · "));
  EXPECT_TRUE(screen.screen().row_text(12).starts_with("│  f06"));  // row 7 (row 0 is "..")
  EXPECT_TRUE(screen.screen().row_text(25).starts_with("│▸ f19"));
  // Far to the right of the short name: the selection colour covers the line, not just the text.
  EXPECT_EQ(screen.screen().at(50, 25).bg, term::kSelection);
  EXPECT_EQ(screen.screen().at(3, 25).modifiers, term::kBold);
  for (int i = 0; i < 5; ++i) press(key(KeyCode::PageDown));
  // Five pages of ten from row 20 would reach 70; the selection stops at the last row, 39.
  EXPECT_EQ(app.picker->selected, 39u);
  press(key(KeyCode::PageUp));
  EXPECT_EQ(app.picker->selected, 29u);
}

TEST_F(Picker, NothingDrawnInASmallArea) {
  write("a.txt", "");
  press(ch(U'o', term::kCtrl));
  // One size is a column too narrow, the other too low. Width 20, checked below, is enough.
  for (auto [width, height] : {std::pair<std::uint16_t, std::uint16_t>{19, 30}, {60, 7}}) {
    const auto screen = draw(width, height);  // 7 rows: a transcript of 4
    EXPECT_EQ(screen.screen_text().find("╭"), std::string::npos) << width << "x" << height;
  }
  EXPECT_NE(draw(20, 30).screen_text().find("╭"), std::string::npos);
  press(key(KeyCode::Down));
  EXPECT_EQ(app.picker->selected, 1u);  // keys still reach it
}

TEST_F(Picker, RowColoursAndUnreadableFolders) {
  write(".dotfile", "");
  write("plain.txt", "");
  std::filesystem::create_directories(work() / "dir");
  app.picker = new_file_picker(work());
  const auto screen = draw(60, 30);
  const auto& cells = screen.screen();
  // Returns the first screen row holding the text, or 0 if no row has it.
  const auto row_of = [&](const std::string& text) {
    for (std::uint16_t y = 0; y < 30; ++y) {
      if (cells.row_text(y).find(text) != std::string::npos) return y;
    }
    return std::uint16_t{0};
  };
  // Column 3 is the first letter of a name, after the border, the selection mark and a space.
  EXPECT_EQ(cells.at(3, row_of("dir/")).fg, term::kAccent);
  EXPECT_EQ(cells.at(3, row_of(".dotfile")).fg, term::kDim);
  EXPECT_EQ(cells.at(3, row_of("plain.txt")).fg, std::nullopt);
  EXPECT_EQ(cells.at(0, row_of("╭")).fg, term::kBar);

  // A folder that cannot be listed still gives a picker, with an error in place of entries. It
  // keeps its path, so Left can go up to the parent.
  app.picker = new_file_picker(work() / "gone");
  ASSERT_TRUE(app.picker->error);
  EXPECT_NE(draw(60, 30).screen_text().find("│cannot read directory: "), std::string::npos);
  press(key(KeyCode::Left));
  EXPECT_EQ(app.picker->dir, work());
}

}  // namespace
}  // namespace quorvel::tui
