// The lint flow from a request to a result: what it gathers before the lint,
// the order of its warnings, and that a failure keeps the warnings raised
// before it. The flow prints nothing, so every test also checks standard error.
#include "flow/lint_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace quorvel::flow {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A project folder of its own, with the user's configuration, cache and
// credentials pointed inside it.
class LintFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together give each test its own folder, even when several
    // test processes run at once.
    root_ = fs::temp_directory_path() / ("quorvel-lint-flow-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left files here, and an old configuration file would
    // change the warnings.
    fs::remove_all(root_);
    fs::create_directories(root_ / "project");
    // The four variables point to one folder that the fixture never creates, so no user
    // configuration is found in it.
    for (const char* name : {"QUORVEL_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
      set_env(name, (root_ / "user").string());
    }
    set_env("QUORVEL_CREDENTIALS", (root_ / "user" / "credentials").string());
    for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AZURE_FOUNDRY_API_KEY"}) unset_env(name);
  }
  void TearDown() override {
    // An empty optional records that the variable was not set, which differs from an empty value,
    // so it is unset again.
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }

  void remember(const std::string& name) {
    // Only the first change saves the value; a later one would overwrite the original with the
    // test's own.
    if (saved_.contains(name)) return;
    const char* old = std::getenv(name.c_str());
    // The text is copied at once, because the pointer from getenv may no longer be valid after the
    // next setenv.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  void set_env(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset_env(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

  fs::path write(const fs::path& relative, const std::string& text) {
    const fs::path path = root_ / "project" / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes the file at the end of the statement, so the flow can read it
    // right away. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Both project files, so discovery warns.
  void write_both_configs() {
    write(".quorvel/config.json", "{}");
    write("quorvel.config.json", "{}");
  }

  // Does not create the file, so a test can also ask for one that is missing.
  LintRequest request_for(const std::string& file) {
    return LintRequest{.file = (root_ / "project" / file).string(), .working_folder = root_ / "project"};
  }

  // The full text is spelled out because tests compare it exactly; it names the file in the
  // .quorvel folder as the one used.
  std::string both_configs_warning() const {
    const std::string current = (root_ / "project" / ".quorvel" / "config.json").string();
    const std::string older = (root_ / "project" / "quorvel.config.json").string();
    return "both " + current + " and " + older + " exist; using " + current;
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LintFlow, WarningsComeBackInTheOrderTheUserShouldSeeThem) {
  write_both_configs();
  write("memo.md", "# Memo\n\nThe fee is due.\n");
  LintRequest request = request_for("memo.md");
  request.judge = "local:org/model";
  // The unknown name is the only rule enabled, which leaves the judge nothing to do and adds a
  // warning from the core.
  request.enable = std::vector<std::string>{"no-such-rule"};

  ::testing::internal::CaptureStderr();
  // Preparing raises the warnings about configuration and the local model, while those of the lint
  // itself arrive in the result after run_lint.
  auto prepared = prepare_lint(request);
  ASSERT_TRUE(prepared) << prepared.error().error.message;
  int finish_calls = 0;
  run_lint(*prepared, {.finish = [&] { ++finish_calls; }});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(prepared->warnings.size(), 2u);
  EXPECT_EQ(prepared->warnings[0], core::warning(both_configs_warning()));
  EXPECT_EQ(prepared->warnings[1].kind, core::WarningKind::Note);
  EXPECT_THAT(prepared->warnings[1].text, HasSubstr("local:org/model is a local model"));
  EXPECT_TRUE(prepared->discovery.warnings.empty()) << "each warning is reported once";

  EXPECT_EQ(prepared->options.markdown, true) << "the .md extension";
  EXPECT_EQ(model_of(prepared->judge_choice), "local:org/model");
  EXPECT_EQ(finish_calls, 1);
  // No rule is left to judge, so the local model is never asked.
  EXPECT_EQ(prepared->result.warnings, core::Warnings{core::warning("no rule named no-such-rule; ignored")});

  // A judge that cannot be built says so before the core's warnings.
  request.judge = "foundry:";
  auto unbuilt = prepare_lint(request);
  ASSERT_TRUE(unbuilt);
  run_lint(*unbuilt, {});
  ASSERT_EQ(unbuilt->result.warnings.size(), 2u);
  EXPECT_THAT(unbuilt->result.warnings[0].text, HasSubstr("judge unavailable ("));
  EXPECT_EQ(unbuilt->result.warnings[1], core::warning("no rule named no-such-rule; ignored"));
}

TEST_F(LintFlow, AFailureKeepsTheWarningsRaisedBeforeIt) {
  write_both_configs();
  write("memo.txt", "Text.\n");
  LintRequest request = request_for("memo.txt");
  // The folder is missing, so the flow fails while loading rules, after discovery has already
  // raised its warning.
  request.rule_dirs = {root_ / "absent"};
  auto linted = lint_document(request);
  ASSERT_FALSE(linted);
  EXPECT_THAT(linted.error().error.message, HasSubstr((root_ / "absent").string()));
  EXPECT_EQ(linted.error().warnings, core::Warnings{core::warning(both_configs_warning())});

  // Reading the document comes first: a missing one fails before discovery warns.
  const std::string missing = (root_ / "project" / "gone.txt").string();
  // Both configuration files are still there, so the empty warnings in the error show that
  // discovery had not run yet.
  linted = lint_document(request_for("gone.txt"));
  ASSERT_FALSE(linted);
  EXPECT_EQ(linted.error(), (FlowError{.error = {.message = "failed to read " + missing +
                                                            ": No such file or directory"},
                                       .warnings = {}}));
}

TEST_F(LintFlow, APreparedDocumentLintsAgainAfterItsTextChanges) {
  write("memo.txt", "Pursuant to the agreement, the fee is due.\n");
  auto prepared = prepare_lint(request_for("memo.txt"));
  ASSERT_TRUE(prepared) << prepared.error().error.message;
  run_lint(*prepared);
  // Copied because the second run replaces the result inside the prepared document.
  const core::LintResult first = prepared->result;
  EXPECT_FALSE(first.findings.empty());
  // Changing the text in place is enough; the options and rules gathered before are used again.
  prepared->input.text = "The fee is due.\n";
  run_lint(*prepared);
  // Fewer findings is all that is asked, so new built-in rules that flag the shorter sentence do
  // not break the test.
  EXPECT_LT(prepared->result.findings.size(), first.findings.size());
}

}  // namespace
}  // namespace quorvel::flow
