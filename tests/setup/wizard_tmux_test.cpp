// The setup wizard through the built binary on a real terminal (tmux): the
// first bare start, `init`, masked keys, the floor error, the finish screen,
// Ctrl+C at any step, and the terminal settings afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "tui/support/tmux_session.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;
using tui::testing::TmuxSession;

constexpr const char* kInterface = "Type or paste text to lint";

class WizardOnTerminal : public ::testing::Test {
 protected:
  // A short folder name: the tmux socket's path is named after it and must
  // fit a socket address.
  WizardOnTerminal() : tmux(fs::temp_directory_path() / ("qwiz-" + std::to_string(::getpid()))) {}

  std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Waits for `text` and keeps the screen it was seen on.
  bool wait_for(const std::string& text, bool colours = false) {
    return tmux.wait_until(
        [&](const std::string& screen) {
          screens.push_back(screen);
          return screen.find(text) != std::string::npos;
        },
        colours);
  }

  // A frame is drawn in several writes, so a screen that shows one line of it
  // may not show the rest yet: wait for every line a check needs, and for the
  // lines it must not see to be gone.
  bool wait_for_frame(const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    return tmux.wait_until([&](const std::string& screen) {
      screens.push_back(screen);
      for (const std::string& text : present) {
        if (screen.find(text) == std::string::npos) return false;
      }
      for (const std::string& text : absent) {
        if (screen.find(text) != std::string::npos) return false;
      }
      return true;
    });
  }

  void keys(const std::vector<std::string>& sent) { tmux.send_keys(sent); }

  void expect_settings_restored() { EXPECT_EQ(tmux.settings_after(), tmux.settings_before()); }

  TmuxSession tmux;
  std::vector<std::string> screens;
};

TEST_F(WizardOnTerminal, FirstBareStartShowsWelcomeAndSkipOpensTheInterface) {
  tmux.start();
  ASSERT_TRUE(wait_for_frame({"Set up quorvel for this project?",
                              "first-time setup \u00b7 answering a few questions writes .quorvel/config.json",
                              "\u25b8 Set up quorvel now (recommended)"}))
      << screens.back();
  keys({"Down"});
  ASSERT_TRUE(wait_for("\u25b8 Skip for now"));
  keys({"Enter"});
  ASSERT_TRUE(wait_for(kInterface));
  EXPECT_FALSE(fs::exists(tmux.work() / ".quorvel"));
  keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
  expect_settings_restored();
}

TEST_F(WizardOnTerminal, InitMasksTheKeyRefusesABadFloorAndFinishes) {
  tmux.start("init");
  ASSERT_TRUE(wait_for_frame({"Which AI model should quorvel use?", "quorvel setup \u00b7 \u2191\u2193 select"}))
      << screens.back();
  keys({"Enter"});
  ASSERT_TRUE(wait_for("\u25c6 Anthropic model [claude-haiku-4-5-20251001]"));
  keys({"Enter"});
  ASSERT_TRUE(wait_for("Anthropic API key (Enter to skip and use $ANTHROPIC_API_KEY)"));
  keys({"-l", "sk-secret-123456"});
  const std::string sixteen = "\u00a7 \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  ASSERT_TRUE(wait_for(sixteen + "\n"));  // sixteen and no more
  keys({"Enter"});
  ASSERT_TRUE(wait_for("Enable the tier-3 AI judge?"));
  keys({"Up", "Enter"});
  ASSERT_TRUE(wait_for("Judge confidence floor (findings below it are dropped, 0-1) [0.6]"));
  keys({"-l", "1.5"});
  keys({"Enter"});
  // The error replaces the footer, in the accent colour.
  ASSERT_TRUE(wait_for("\x1b[38;2;199;62;71m\u25c6 Enter a number between 0 and 1.", true));
  keys({"-l", "0.5"});
  keys({"Enter"});
  // The accepted answer stands in the transcript, and the error is gone.
  ASSERT_TRUE(wait_for_frame({"Treat input as Markdown by default?", "\u203a 0.5"}, {"Enter a number between"}))
      << screens.back();
  keys({"Enter"});
  ASSERT_TRUE(wait_for("Create a starter custom-rules package"));
  keys({"Up", "Enter"});
  ASSERT_TRUE(wait_for_frame({"Press any key to continue.",
                              "created .quorvel/config.json\n  created .quorvel/rules/style.yaml\n"
                              "  created .quorvel/rules/rules/no-avoidance-of-doubt.md",
                              "quorvel setup \u00b7 press any key to open quorvel"}))
      << screens.back();
  keys({"Space"});
  ASSERT_TRUE(wait_for(kInterface));
  keys({"C-c"});
  EXPECT_EQ(tmux.exit_status(), 0);
  expect_settings_restored();

  for (const std::string& screen : screens) EXPECT_EQ(screen.find("sk-secret"), std::string::npos);
  EXPECT_EQ(read(tmux.work() / ".quorvel/config.json"),
            "{\n  \"ai\": {\n    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  },\n"
            "  \"judge\": {\n    \"enabled\": true,\n    \"floor\": 0.5\n  },\n  \"ruleDirs\": [\n"
            "    \".quorvel/rules\"\n  ]\n}\n");
  const fs::path credentials = tmux.home() / ".quorvel" / "credentials";
  EXPECT_NE(read(credentials).find("\nANTHROPIC_API_KEY=sk-secret-123456\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(credentials.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

// Ctrl+C ends the wizard at once, writes nothing, and exits 0 on a first bare
// start (without opening the interface) or 1 for `init`.
TEST_F(WizardOnTerminal, CtrlCAtAnyStepWritesNothing) {
  struct Case {
    const char* arguments;
    std::vector<std::vector<std::string>> before;  // keys, each set sent once `wait` shows
    std::vector<const char*> waits;
    int exit_code;
  };
  const Case cases[] = {
      {"", {}, {"Set up quorvel for this project?"}, 0},
      {"", {{"Enter"}}, {"Set up quorvel for this project?", "Which AI model"}, 0},
      {"init",
       {{"Enter"}, {"Enter"}, {"-l", "sk-sec"}},
       {"Which AI model", "Anthropic model [", "Anthropic API key", "\u00a7 \u2022\u2022\u2022\u2022\u2022\u2022\n"},
       1},
      {"init --ai qwen", {}, {"AI model: local (from --ai)."}, 1},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TmuxSession session(tmux.work().parent_path().string() + "-" + std::to_string(run++));
    session.start(c.arguments);
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      ASSERT_TRUE(session.wait_for(c.waits[i]));
      if (i < c.before.size()) session.send_keys(c.before[i]);
    }
    session.send_keys({"C-c"});
    EXPECT_EQ(session.exit_status(), c.exit_code);
    EXPECT_EQ(session.settings_after(), session.settings_before());
    EXPECT_FALSE(fs::exists(session.work() / ".quorvel"));
    EXPECT_EQ(session.capture().find(kInterface), std::string::npos);
  }
}

TEST_F(WizardOnTerminal, InitRefusesAnExistingConfigurationBeforeTheScreenChanges) {
  fs::create_directories(tmux.work() / ".quorvel");
  std::ofstream(tmux.work() / ".quorvel" / "config.json") << "{}\n";
  tmux.start("init");
  EXPECT_EQ(tmux.exit_status(), 2);
  EXPECT_EQ(read(tmux.work().parent_path() / "stderr"),
            "quorvel: " + (fs::canonical(tmux.work()) / ".quorvel" / "config.json").string() +
                " already exists; rerun with --force to overwrite\n");
  expect_settings_restored();
}

}  // namespace
}  // namespace quorvel::setup
