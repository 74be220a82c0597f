// The interface through the built binary on a real terminal (tmux).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "tui/support/tmux_session.h"

namespace quorvel::tui::testing {
namespace {

namespace fs = std::filesystem;

// An error of core/no-en-dash, and a text with no findings.
constexpr const char* kOneError = "The court\u2013ordered remedy failed.";
constexpr const char* kClean = "The tenant pays rent monthly.";

// Runs the built program in tmux with a working directory of its own, named after the process and
// the test so that runs do not share files. Tests put files in place first, then start the
// program, then send keys and wait for text on the screen before checking anything.
class Interface : public ::testing::Test {
 protected:
  Interface() : tmux(fs::temp_directory_path() / ("quorvel-tmux-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

  // An empty configuration is in place before any start. Tests that need another one overwrite or
  // remove it before opening the interface.
  void SetUp() override { write(".quorvel/config.json", "{}\n"); }

  void write(const std::string& name, const std::string& text) {
    // Names are relative to the program's working directory, so the same name can be given to
    // /open. Missing folders are made on the way.
    const fs::path path = tmux.work() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream file(tmux.work() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  void open_interface() {
    tmux.start();
    // Keys are sent only once the banner is up, when the program is known to be drawing.
    ASSERT_TRUE(tmux.wait_for("QUORVEL  v0.8.0"));
  }
  // Types a line and submits it, then waits for `shown`.
  void submit(const std::string& text, const std::string& shown) {
    // With -l tmux sends the text as it stands; without it, a text such as "Enter" would be taken
    // as a key name. The real Enter key therefore goes in a call of its own.
    tmux.send_keys({"-l", text});
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for(shown));
  }
  // The rows of the input area: those after the "§ " marker of the input.
  std::size_t input_rows() {
    const std::string screen = tmux.capture();
    std::size_t rows = 0;
    // Echoes in the transcript start with the same marker, so the last one on the screen is taken
    // as the input's.
    std::size_t at = screen.rfind("\n§ ");
    // Counts line ends from the marker's row down. Three input rows give four, the footer's among
    // them, and the result is 3.
    for (std::size_t line = screen.find('\n', at + 1); line != std::string::npos; line = screen.find('\n', line + 1)) ++rows;
    return rows - 1;  // the footer is the last row
  }

  TmuxSession tmux;
};

TEST_F(Interface, BannerInAccentColourAndExitCodesOfTheLastLint) {
  open_interface();
  // Passing true keeps the colour sequences in the captured text. 38;2 sets a 24-bit foreground,
  // here 199, 62, 71.
  ASSERT_TRUE(tmux.wait_for("38;2;199;62;71mQUORVEL", true));
  submit(kOneError, "1 issue");
  tmux.send_keys({"C-q"});
  EXPECT_EQ(tmux.exit_status(), 1);
  // The terminal settings after the program has ended must equal those from before it started.
  EXPECT_EQ(tmux.settings_after(), tmux.settings_before());
}

TEST_F(Interface, CleanTextThenCtrlCExitsZero) {
  open_interface();
  submit(kClean, "No issues found");
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
  EXPECT_EQ(tmux.settings_after(), tmux.settings_before());
}

TEST_F(Interface, TerminalRestoredAfterSigterm) {
  open_interface();
  const auto pid = tmux.program_pid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(*pid, SIGTERM), 0);
  // A shell reports death by a signal as 128 plus its number, so SIGTERM (15) gives 143. The
  // program must restore the terminal and still die of the signal.
  EXPECT_EQ(tmux.exit_status(), 128 + SIGTERM);
  EXPECT_EQ(tmux.settings_after(), tmux.settings_before());
}

TEST_F(Interface, LineBreakKeysAndPastesGrowTheInput) {
  open_interface();
  tmux.send_keys({"-l", "one"});
  tmux.send_keys({"M-Enter"});
  tmux.send_keys({"-l", "two"});
  tmux.send_keys({"C-j"});
  tmux.send_keys({"-l", "three"});
  // Lines after the first are indented by two spaces in place of the marker, so this text shows
  // that "three" sits on a row of its own.
  ASSERT_TRUE(tmux.wait_for("  three"));
  EXPECT_EQ(input_rows(), 3u);
  tmux.send_keys({"Escape"});
  // The placeholder comes back once the input is empty, which makes sure the paste below starts
  // from nothing.
  ASSERT_TRUE(tmux.wait_for("Type or paste text to lint"));
  tmux.paste("alpha\nbeta\ngamma");
  ASSERT_TRUE(tmux.wait_for("  gamma"));
  EXPECT_EQ(input_rows(), 3u);
  const std::string screen = tmux.capture();
  EXPECT_NE(screen.find("§ alpha"), std::string::npos);
  EXPECT_NE(screen.find("  beta"), std::string::npos);
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

// A megabyte paste is one event: a single undo takes all of it away.
TEST_F(Interface, MegabytePasteArrivesInOnePiece) {
  // Grows line by line until it reaches 1,048,576 bytes. The numbered lines let the test wait for
  // the very last one.
  std::string draft;
  int lines = 0;
  while (draft.size() < (1u << 20)) draft += "Line " + std::to_string(++lines) + " of a long pasted draft.\n";
  const fs::path file = tmux.work().parent_path() / "draft.txt";
  std::ofstream(file, std::ios::binary) << draft;
  open_interface();
  tmux.paste_file(file);
  ASSERT_TRUE(tmux.wait_for("  Line " + std::to_string(lines) + " of a long pasted draft."));
  // The input area stops growing at eight rows, however many lines it holds.
  EXPECT_EQ(input_rows(), 8u);
  // Sent once: a paste split into several edits would leave text behind and the placeholder would
  // not return.
  tmux.send_keys({"C-z"});
  ASSERT_TRUE(tmux.wait_for("§ Type or paste text to lint"));
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST_F(Interface, CommandsOpenFixAndUnknownWords) {
  write("memo.txt", "Pursuant to the agreement, the fee is due.\n");
  write("folder/keep.txt", "");
  // The explicit length keeps the final zero byte, where a plain C string would end. The bytes ff
  // and fe cannot occur in UTF-8, so loading must fail.
  write("report.docx", std::string("PK\x03\x04\xff\xfe\x00", 7));
  const std::string memo_before = read("memo.txt");
  open_interface();
  submit("/Quit", "Unknown command: /Quit — try /help");
  // The folder exists because keep.txt was written into it, so this is a different refusal from
  // the missing path below.
  submit("/open folder", "Not a file: folder");
  submit("/open missing.txt", "Path does not exist: missing.txt");
  submit("/open report.docx", "stream did not contain valid UTF-8");
  submit("/open memo.txt", "Loaded memo.txt (1 line)");
  submit("/fix", "Changes · memo.txt is unchanged on disk");
  ASSERT_TRUE(tmux.wait_for("- Pursuant to the agreement"));
  // The fix is shown as changes in the transcript, and the file must keep its bytes.
  EXPECT_EQ(read("memo.txt"), memo_before);
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST_F(Interface, PickerListsInABoxAndFilters) {
  write("notes.txt", "Short note.\n");
  write("zeta.md", "");
  write("docs/inner.txt", "");
  open_interface();
  tmux.send_keys({"C-o"});
  // A frame is drawn in several writes: wait until the whole box is there.
  std::string screen;
  // The lambda copies the screen it accepts, so the position checks below look at the same frame
  // that passed. On a timeout the copy is what gets printed.
  ASSERT_TRUE(tmux.wait_until([&](const std::string& shown) {
    screen = shown;
    return shown.find("╭ open file · ") != std::string::npos && shown.find("notes.txt") != std::string::npos &&
           shown.find("╰ type to filter ─") != std::string::npos;
  })) << screen;
  const std::size_t box = screen.find("╭ open file");
  // Searches start at the box, since the banner above it also shows a path with ".quorvel/" in it.
  const std::size_t parent = screen.find("▸ ../", box), folder = screen.find("docs/", box),
                    file = screen.find("notes.txt", box), dotted = screen.find(".quorvel/", box);
  ASSERT_NE(parent, std::string::npos);
  EXPECT_LT(parent, dotted);
  EXPECT_LT(dotted, folder);
  EXPECT_LT(folder, file);
  EXPECT_NE(screen.find("╰ type to filter ─"), std::string::npos);
  // Capitals on purpose: the filter has to match zeta.md without regard to case.
  tmux.send_keys({"-l", "ZET"});
  ASSERT_TRUE(tmux.wait_until([&](const std::string& shown) {
    screen = shown;
    // notes.txt must also be gone, or a frame from before the filter took effect could pass.
    return shown.find("filter: ZET") != std::string::npos && shown.find("▸ zeta.md") != std::string::npos &&
           shown.find("notes.txt") == std::string::npos;
  })) << screen;
  tmux.send_keys({"Escape"});
  // Waits until the box has gone, so that Ctrl+C is sent with the picker closed.
  ASSERT_TRUE(tmux.wait_until([](const std::string& s) { return s.find("╭") == std::string::npos; }));
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST_F(Interface, NoPickerBoxAtNineteenColumns) {
  // One column less than the box needs; the program itself still runs at this width.
  tmux.start("", 19);
  ASSERT_TRUE(tmux.wait_for("QUORVEL"));
  tmux.send_keys({"C-o"});
  ASSERT_TRUE(tmux.wait_for("open file"));  // the footer says the picker is open
  EXPECT_EQ(tmux.capture().find("╭"), std::string::npos);
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST_F(Interface, DocumentEscapesNeverReachTheScreen) {
  // The first sequence would set the window title and ends with BEL; the second would clear the
  // screen.
  write("evil.txt", "Title \x1b]0;pwned\x07 and \x1b[2J wiped.\n");
  open_interface();
  submit("/open evil.txt", "Loaded evil.txt");
  const std::string screen = tmux.capture(true);
  // The printable rest of the sequence stays visible as ordinary text. The capture includes escape
  // sequences, so the two checks below would see an ESC or BEL that got through.
  EXPECT_NE(screen.find("]0;pwned"), std::string::npos);
  EXPECT_EQ(screen.find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(screen.find('\x07'), std::string::npos);
  const std::string title = tmux.capture();
  EXPECT_NE(title.find("QUORVEL"), std::string::npos);  // ESC[2J did not wipe the screen
  tmux.send_keys({"C-c"});
  // Checks that the program ended, whatever its code, which depends on the findings in the loaded
  // text.
  EXPECT_TRUE(tmux.exit_status());
}

TEST_F(Interface, BannerNamesTheConfigurationFile) {
  open_interface();
  // The long temporary path wraps onto the row after "judge off · ".
  const std::string screen = tmux.capture();
  EXPECT_NE(screen.find(" rules · judge off ·"), std::string::npos);
  EXPECT_NE(screen.find((tmux.work() / ".quorvel" / "config.json").string()), std::string::npos);
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST_F(Interface, BannerNamesAUserLevelConfiguration) {
  // Removes the project file from SetUp, so the lookup has to go on to the home directory.
  fs::remove_all(tmux.work() / ".quorvel");
  fs::create_directories(tmux.home() / ".quorvel");
  std::ofstream(tmux.home() / ".quorvel" / "config.json") << "{}\n";
  open_interface();
  // A path under the home directory is shortened to start with a tilde.
  EXPECT_NE(tmux.capture().find(" rules · judge off · ~/.quorvel/config.json"), std::string::npos);
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
}

// A lint's warnings stay off the full screen and reach standard error once
// the terminal is back.
TEST_F(Interface, LintWarningsWaitUntilTheScreenIsGone) {
  // The first rule gives the lint something to find and fix; the second does not exist and causes
  // the warning.
  write(".quorvel/config.json", R"({"enable": ["no-legalese", "no-such-rule"]})");
  open_interface();
  submit("Pursuant to the agreement, the fee is due.", "1 issue");
  submit("/fix", "No issues found");  // two more lints, the same warning
  EXPECT_EQ(tmux.capture().find("no-such-rule"), std::string::npos);
  tmux.send_keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
  std::ifstream err(tmux.work().parent_path() / "stderr");
  const std::string text{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  // An exact match: three lints raised the warning, yet it is printed once and nothing else
  // reaches standard error.
  EXPECT_EQ(text, "quorvel: warning: no rule named no-such-rule; ignored\n");
}

TEST_F(Interface, JudgeOnWithoutAModelDoesNotStart) {
  write(".quorvel/config.json", R"({"judge": {"enabled": true}})");
  // Not open_interface(), which would wait for a banner that does not come.
  tmux.start();
  EXPECT_EQ(tmux.exit_status(), 2);
  std::ifstream err(tmux.work().parent_path() / "stderr");
  const std::string text{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(text.starts_with("quorvel: the judge needs an AI model but none is configured")) << text;
  EXPECT_EQ(tmux.settings_after(), tmux.settings_before());
}

TEST_F(Interface, RedirectedOutputRefusesToStart) {
  // The argument is added to the command line, so standard output is a file although the session
  // runs in a terminal.
  tmux.start("> out.txt");
  EXPECT_EQ(tmux.exit_status(), 2);
  std::ifstream err(tmux.work().parent_path() / "stderr");
  const std::string text{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "quorvel: TUI requires an interactive terminal\n");
  EXPECT_EQ(tmux.settings_after(), tmux.settings_before());
}

}  // namespace
}  // namespace quorvel::tui::testing
