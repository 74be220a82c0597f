/*
 * Checks what the wizard draws and what its event loop writes to disk. The drawing tests render a
 * wizard into a buffer of chosen size and read rows and cell styles back. The loop tests queue a
 * complete run of key events in a MemoryBackend before setup_wizard_loop starts, then examine the
 * outcome, the files and the final screen. Each test has a temporary project folder, and
 * load_init_seed reads from it, so an older configuration file must be written before the wizard
 * is built.
 */
#include "setup/wizard_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/support/golden.h"
#include "cli/support/quorvel_run.h"
#include "setup/project_config.h"
#include "setup/wizard.h"
#include "setup/wizard_flow.h"
#include "term/backend.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;
using cli::e2e::read_file;
using cli::e2e::write_file;
using cli::testing::ScopedEnv;
using term::KeyCode;
using term::KeyEvent;

// The check inside is EXPECT because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
SetupWizard wizard_at(const fs::path& root, bool first_run) {
  auto seed = load_init_seed(root, false);
  EXPECT_TRUE(seed);
  return wizard_seed_from_config(root, std::move(*seed), std::nullopt, false, first_run, std::nullopt);
}

term::Buffer drawn(const SetupWizard& wizard, std::uint16_t width, std::uint16_t height) {
  term::Buffer frame(term::Rect{0, 0, width, height});
  render_setup_wizard(wizard, "0.8.0", frame);
  return frame;
}

std::string trimmed_row(const term::Buffer& frame, std::uint16_t y) {
  std::string row = frame.row_text(y);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

class WizardScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs apart. The folder is also cleared
    // first, in case an earlier process with the same id left one behind.
    root_ = fs::temp_directory_path() / ("quorvel-wizard-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(WizardScreen, FirstStartShowsHeaderWelcomeAndChoiceHighlight) {
  const SetupWizard wizard = wizard_at(root_, true);
  const term::Buffer frame = drawn(wizard, 60, 14);
  EXPECT_EQ(trimmed_row(frame, 0), "\u258c QUORVEL  v0.8.0");
  // Column 2 is the Q of the name, after the bar and a space; column 11 is the v of the version.
  EXPECT_EQ(frame.at(2, 0).fg, term::kAccent);
  EXPECT_EQ(frame.at(11, 0).fg, term::kDim);
  EXPECT_EQ(trimmed_row(frame, 1), "\u258c first-time setup \u00b7 answering a few questions writes");
  EXPECT_EQ(trimmed_row(frame, 2), ".quorvel/config.json");
  // The path has no space to break at: it starts on a row of its own.
  EXPECT_EQ(trimmed_row(frame, 3), "\u258c");
  // The folder's name alone is longer than 60 columns, so the path is broken by width and this row
  // holds its first 60 characters.
  EXPECT_EQ(trimmed_row(frame, 4), root_.string().substr(0, 60));
  // Rows are drawn from the top of the transcript area while they fit.
  EXPECT_EQ(trimmed_row(frame, 8), "\u25c6 Set up quorvel for this project?");
  EXPECT_EQ(trimmed_row(frame, 9), "");
  EXPECT_EQ(trimmed_row(frame, 10), "");
  EXPECT_EQ(trimmed_row(frame, 11), "  \u25b8 Set up quorvel now (recommended)");
  EXPECT_EQ(trimmed_row(frame, 12), "    Skip for now \u2014 just open quorvel");
  EXPECT_EQ(trimmed_row(frame, 13), "first-time setup \u00b7 \u2191\u2193 select \u00b7 Enter confirm \u00b7 Ctrl+C cancel");
  // The highlight runs from the marker to the right edge; the other row has none.
  EXPECT_EQ(frame.at(2, 11).bg, term::kSelection);
  // Column 59 is the last of 60, well past the end of the label, so the highlight has to fill the
  // row.
  EXPECT_EQ(frame.at(59, 11).bg, term::kSelection);
  EXPECT_EQ(frame.at(0, 11).bg, std::nullopt);
  EXPECT_EQ(frame.at(4, 12).bg, std::nullopt);
  EXPECT_EQ(frame.at(4, 12).fg, term::kDim);
}

TEST_F(WizardScreen, TextLineMasksKeysAndTheFooterShowsTheFloorError) {
  SetupWizard wizard = wizard_at(root_, false);
  wizard_handle_event(wizard, KeyEvent{KeyCode::Enter});
  wizard_handle_event(wizard, KeyEvent{KeyCode::Enter});
  // The two Enters took the provider and the default model, so these characters go into the key
  // field.
  for (int i = 0; i < 30; ++i) wizard_handle_event(wizard, KeyEvent{KeyCode::Char, U'k'});
  term::Buffer frame = drawn(wizard, 80, 20);
  std::string dots;
  for (int i = 0; i < 30; ++i) dots += "\u2022";
  // While it is typed the key shows one bullet per character, all 30 here, without the limit of 24
  // that the transcript echo has.
  EXPECT_EQ(trimmed_row(frame, 18), "\u00a7 " + dots);
  // The prompt sign and its space take two columns and the bullets 30, so the cursor is at column
  // 32.
  EXPECT_EQ(frame.at(32, 18).modifiers & term::kReverse, term::kReverse);  // the cursor
  EXPECT_EQ(trimmed_row(frame, 19), "quorvel setup \u00b7 Enter accept \u00b7 Ctrl+C cancel");

  wizard_handle_event(wizard, KeyEvent{KeyCode::Enter});  // key stored
  wizard_handle_event(wizard, KeyEvent{KeyCode::Up});
  wizard_handle_event(wizard, KeyEvent{KeyCode::Enter});  // judge yes
  for (char32_t c : U"1.5") {
    // The loop runs over the literal's array, which includes the terminating zero; that one must
    // not be sent as a key.
    if (c != 0) wizard_handle_event(wizard, KeyEvent{KeyCode::Char, c});
  }
  wizard_handle_event(wizard, KeyEvent{KeyCode::Enter});
  frame = drawn(wizard, 80, 20);
  // The error replaces the usual hints in the footer, and the refused number is gone from the
  // input row above it.
  EXPECT_EQ(trimmed_row(frame, 19), "\u25c6 Enter a number between 0 and 1.");
  EXPECT_EQ(frame.at(2, 19).fg, term::kAccent);
  EXPECT_EQ(trimmed_row(frame, 18), "\u00a7");
  // By now the key has been accepted and echoed, so this covers the transcript as well as the
  // input row.
  for (std::uint16_t y = 0; y < 20; ++y) EXPECT_EQ(frame.row_text(y).find("kkkk"), std::string::npos);
}

TEST_F(WizardScreen, NarrowAndShortScreens) {
  SetupWizard wizard = wizard_at(root_, false);
  // At 7 columns the header is left out. Rows 4 to 8 hold the five providers and row 9 the footer,
  // with their texts cut at the edge instead of wrapped.
  const term::Buffer narrow = drawn(wizard, 7, 10);
  for (std::uint16_t y = 0; y < 3; ++y) EXPECT_EQ(trimmed_row(narrow, y), "") << y;
  EXPECT_EQ(trimmed_row(narrow, 4), "  \u25b8 Cla");  // the input area and the footer stay
  EXPECT_EQ(trimmed_row(narrow, 9), "quorvel");

  // A transcript taller than its area shows its newest rows; the header goes first.
  for (int i = 0; i < 40; ++i) wizard_push_note(wizard, "note " + std::to_string(i));
  // Of the 10 rows, one is the footer, five are choices and one is the blank row above them. That
  // leaves three for the transcript, which therefore shows notes 37, 38 and 39 of 0 to 39.
  const term::Buffer shortened = drawn(wizard, 60, 10);  // 3 transcript rows above 5 choices
  EXPECT_EQ(trimmed_row(shortened, 0), "  note 37");
  EXPECT_EQ(trimmed_row(shortened, 2), "  note 39");
  EXPECT_EQ(trimmed_row(shortened, 3), "");
}

TEST_F(WizardScreen, FinishWritesTheProjectAndListsWhatWasCreated) {
  // The credentials file lies beside the project folder, not in it, to match the message that it
  // is outside the project. The variable points the wizard at it instead of the user's own store.
  const fs::path store = root_.parent_path() / (root_.filename().string() + "-credentials");
  ScopedEnv credentials("QUORVEL_CREDENTIALS", store.c_str());
  write_file(root_ / "quorvel.config.json", R"({"markdown": true})");
  SetupWizard wizard = wizard_at(root_, false);
  // The screen is wide enough to keep the long question about the older file on one row, as the
  // expected text below needs.
  term::MemoryBackend backend(220, 30);
  // Events are queued in the order of the questions. One too many or too few would shift every
  // later answer to the wrong step.
  auto push_key = [&](KeyCode code, char32_t c = 0) { backend.push(KeyEvent{code, c}); };
  push_key(KeyCode::Enter);  // Claude
  push_key(KeyCode::Enter);  // default model
  for (char c : std::string("sk-secret-123456")) push_key(KeyCode::Char, static_cast<char32_t>(c));
  push_key(KeyCode::Enter);
  push_key(KeyCode::Enter);  // judge no
  // Enter alone means Yes here, because the older file's markdown setting preselects it; the
  // starter question next needs an Up.
  push_key(KeyCode::Enter);  // markdown yes, seeded
  push_key(KeyCode::Up);
  push_key(KeyCode::Enter);  // starter yes
  push_key(KeyCode::Enter);  // remove the older file
  push_key(KeyCode::Char, U'x');  // closes the finish screen
  auto outcome = setup_wizard_loop(wizard, backend, "0.8.0");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, WizardOutcome::Completed);
  EXPECT_EQ(wizard.step, WizardStep::Done);
  EXPECT_FALSE(fs::exists(root_ / "quorvel.config.json"));
  // The exact text pins the order of the sections: the setting carried over comes first, then
  // those the wizard adds. ruleDirs is there because the starter rules were accepted.
  EXPECT_EQ(read_file(root_ / ".quorvel/config.json"),
            "{\n  \"markdown\": true,\n  \"ai\": {\n    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  },\n"
            "  \"judge\": {\n    \"enabled\": false\n  },\n  \"ruleDirs\": [\n    \".quorvel/rules\"\n  ]\n}\n");
  EXPECT_NE(read_file(store).find("ANTHROPIC_API_KEY=sk-secret-123456\n"), std::string::npos);

  std::string screen = backend.screen_text();
  // The key has to reach the credentials file but must not appear anywhere on the screen.
  EXPECT_EQ(screen.find("sk-secret"), std::string::npos);
  std::string shown;
  for (std::uint16_t y = 0; y < 30; ++y) shown += trimmed_row(backend.screen(), y) + "\n";
  // The store's path differs between runs, so it is replaced by a fixed word before comparing. The
  // loop ends because the replacement does not contain the path.
  for (std::size_t at; (at = shown.find(store.string())) != std::string::npos;) shown.replace(at, store.string().size(), "STORE");
  // Just the end of the screen is compared, so the header and the earlier questions may change
  // without breaking this test.
  EXPECT_TRUE(shown.ends_with(
            "\u25c6 Remove the old quorvel.config.json? (its settings were carried over; .quorvel/config.json now "
            "takes precedence)\n"
            "  \u203a Yes\n"
            "\n"
            "  Stored ANTHROPIC_API_KEY in STORE (outside your project, owner-only permissions).\n"
            "  Removed quorvel.config.json.\n"
            "\n"
            "  created .quorvel/config.json\n"
            "  created .quorvel/rules/style.yaml\n"
            "  created .quorvel/rules/rules/no-avoidance-of-doubt.md\n"
            "\n"
            "\u25c6 Setup complete \u00b7 opening quorvel\u2026\n"
            "  Edit .quorvel/config.json any time to adjust settings.\n"
            "  Press any key to continue.\n"
            "\n"
            "quorvel setup \u00b7 press any key to open quorvel\n"))
      << shown;
}

TEST_F(WizardScreen, PresetLocalModelIsAcknowledgedAndTheOlderFileKept) {
  // The nested setting under ai is there to show that adding a model merges into the section and
  // does not replace it.
  write_file(root_ / "quorvel.config.json", R"({"ai": {"features": {"learn": "local"}}})");
  auto seed = load_init_seed(root_, false);
  ASSERT_TRUE(seed);
  SetupWizard wizard = wizard_seed_from_config(root_, std::move(*seed), AiChoice{.spec = "local"},
                                               /*acknowledge_local=*/true, false, std::nullopt);
  term::MemoryBackend backend(120, 30);
  // The preset model and the acknowledgement skip the provider and local-model questions, so the
  // first Enter already answers the judge.
  for (int i = 0; i < 3; ++i) backend.push(KeyEvent{KeyCode::Enter});  // judge, markdown, starter: No
  backend.push(KeyEvent{KeyCode::Down});
  backend.push(KeyEvent{KeyCode::Enter});  // keep the older file
  backend.push(KeyEvent{KeyCode::Enter});  // closes the finish screen
  ASSERT_EQ(*setup_wizard_loop(wizard, backend, "0.8.0"), WizardOutcome::Completed);
  // The older features entry stays first, the model and the acknowledgement are added after it,
  // and no ruleDirs appears because the starter rules were declined.
  EXPECT_EQ(read_file(root_ / ".quorvel/config.json"),
            "{\n  \"ai\": {\n    \"features\": {\n      \"learn\": \"local\"\n    },\n    \"model\": \"local\",\n"
            "    \"localAcknowledged\": true\n  },\n  \"judge\": {\n    \"enabled\": false\n  }\n}\n");
  EXPECT_TRUE(fs::exists(root_ / "quorvel.config.json"));
  EXPECT_NE(backend.screen_text().find("  Keeping quorvel.config.json; note that .quorvel/config.json takes precedence."),
            std::string::npos);
  // The leading newline makes the match start at the beginning of a row.
  EXPECT_NE(backend.screen_text().find("\n  created .quorvel/config.json"), std::string::npos);
  EXPECT_EQ(backend.screen_text().find("created .quorvel/rules"), std::string::npos);
}

TEST_F(WizardScreen, CancelWritesNothingAndTheFinishScreenStillCancels) {
  SetupWizard wizard = wizard_at(root_, false);
  term::MemoryBackend backend(80, 24);
  backend.push(KeyEvent{KeyCode::Enter});
  // Cancelled at the model question, after one answer was already given. Answers stay in memory
  // until the last question, so not even the folder is created.
  backend.push(KeyEvent{KeyCode::Char, U'c', term::kCtrl});
  EXPECT_EQ(*setup_wizard_loop(wizard, backend, "0.8.0"), WizardOutcome::Cancelled);
  EXPECT_FALSE(fs::exists(root_ / ".quorvel"));

  SetupWizard done = wizard_at(root_, false);
  term::MemoryBackend finish(80, 24);
  // The six Enters answer provider, model, key, judge, markdown and starter rules. With no older
  // file there is no seventh question, so the next key meets the finish screen.
  for (int i = 0; i < 6; ++i) finish.push(KeyEvent{KeyCode::Enter});
  finish.push(KeyEvent{KeyCode::Char, U'q', term::kCtrl});
  // Cancelled does not mean that nothing was written: on the finish screen it ends the session but
  // leaves the new configuration in place.
  EXPECT_EQ(*setup_wizard_loop(done, finish, "0.8.0"), WizardOutcome::Cancelled);
  EXPECT_TRUE(fs::exists(root_ / ".quorvel/config.json"));  // written before the finish screen
}

}  // namespace
}  // namespace quorvel::setup
