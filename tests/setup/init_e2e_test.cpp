// `quorvel init` in line mode, run as the built executable with HOME and the
// XDG folders isolated.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/support/quorvel_run.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the built program in the fixture's work folder, then checks its exit status, its output
// streams and the files it leaves on disk. Tests that answer questions supply all answers up front
// as standard input, one line per question, so they depend on the exact order of the questions. A
// run that is refused or cannot write its output is expected to exit with 2.
constexpr const char* kNextSteps =
    "\nNext steps:\n"
    "  quorvel <file>          lint a document\n"
    "  quorvel rules           list active rules\n";

class InitCommand : public EndToEnd {
 protected:
  // Reads the file again on each call, so it reflects the latest run.
  std::string config() const { return read_file(work() / ".quorvel" / "config.json"); }
};

TEST_F(InitCommand, YesWritesTheDefaultsOnceWithoutForce) {
  RunResult first = run({"init", "--yes"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // The leading newline of kNextSteps leaves a blank line after the "created" line. The
  // std::string wrapper is needed because two character pointers cannot be added.
  EXPECT_EQ(first.out, "\n  created .quorvel/config.json\n" + std::string(kNextSteps) +
                           "  Edit .quorvel/config.json any time to adjust settings.\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(config(),
            "{\n  \"ai\": {\n    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  },\n"
            "  \"judge\": {\n    \"enabled\": false\n  }\n}\n");
  // No key is given with --yes, so no credentials file may appear in the home folder.
  EXPECT_FALSE(fs::exists(root_ / "home" / ".quorvel" / "credentials"));

  RunResult second = run({"init", "--yes"});
  EXPECT_EQ(second.exit_code, 2);
  // The message shows the resolved path. Without canonical() the comparison would fail wherever
  // the work folder is reached through a symbolic link.
  EXPECT_EQ(second.err, "quorvel: " + (fs::canonical(work()) / ".quorvel" / "config.json").string() +
                            " already exists; rerun with --force to overwrite\n");
  EXPECT_EQ(run({"init", "--yes", "--force"}).exit_code, 0);
}

TEST_F(InitCommand, BadAiValueFailsBeforeAnything) {
  // The value has no "#", so it cannot be split into a base URL and a model.
  RunResult result = run({"init", "--ai", "openai:gpt-4o"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quorvel: --ai \"openai:gpt-4o\": openai specs are \"openai:<base-url>#<model>\"\n");
  EXPECT_FALSE(fs::exists(work() / ".quorvel"));
}

TEST_F(InitCommand, PipedAnswersWriteConfigCredentialsAndAStarterPackageThatPasses) {
  // Claude, default model, a key, judge yes, floor 1e-1, Markdown yes, starter yes.
  RunResult result = run({"init"}, {.stdin_text = "1\n\nsk-secret-123456\ny\n1e-1\ny\ny\n"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Searching for the key's beginning also catches a partly printed key.
  EXPECT_EQ(result.out.find("sk-secret"), std::string::npos);
  EXPECT_EQ(config(),
            "{\n  \"ai\": {\n    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  },\n"
            "  \"judge\": {\n    \"enabled\": true,\n    \"floor\": 0.1\n  },\n  \"markdown\": true,\n"
            "  \"ruleDirs\": [\n    \".quorvel/rules\"\n  ]\n}\n");
  const fs::path credentials = root_ / "home" / ".quorvel" / "credentials";
  EXPECT_EQ(read_file(credentials),
            "# quorvel credentials \u2014 written by `quorvel init`. Keep private.\nANTHROPIC_API_KEY=sk-secret-123456\n");
  struct stat info {};
  ASSERT_EQ(::stat(credentials.c_str(), &info), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600. Equality means that
  // group and others have no access at all.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(credentials.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  EXPECT_NE(result.out.find("Stored ANTHROPIC_API_KEY in " + credentials.string() +
                            " (outside your project, owner-only permissions).\n"),
            std::string::npos);
  // The extra "rules test" line is expected here because the starter package was accepted; the
  // --yes run above ends without it.
  EXPECT_TRUE(result.out.ends_with(std::string(kNextSteps) +
                                   "  quorvel rules test .quorvel/rules   check your custom rules\n"
                                   "  Edit .quorvel/config.json any time to adjust settings.\n"));

  // Uses the rules folder written by the run above, so it has to come after it.
  RunResult rules = run({"rules", "test", ".quorvel/rules"});
  EXPECT_EQ(rules.exit_code, 0) << rules.out << rules.err;
}

TEST_F(InitCommand, OlderFileIsCarriedOverThenRemovedOrKept) {
  write("quorvel.config.json", R"({"markdown": true, "disable": ["core/no-legalese"]})");
  // The removal question defaults to yes, so empty input removes it.
  RunResult removed = run({"init"});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_NE(removed.out.find("Removed quorvel.config.json.\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(work() / "quorvel.config.json"));
  EXPECT_NE(config().find("\"disable\": [\n    \"core/no-legalese\"\n  ]"), std::string::npos) << config();

  // Clears the first run's result, so that the second run again finds only the older file.
  fs::remove_all(work() / ".quorvel");
  write("quorvel.config.json", R"({"markdown": true})");
  // Six blank lines take the defaults of the questions before the removal one, and "no" answers
  // that. If it landed on another question, the removal would fall back to yes and the file would
  // be gone.
  RunResult kept = run({"init"}, {.stdin_text = "\n\n\n\n\n\nno\n"});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("Keeping quorvel.config.json; note that .quorvel/config.json takes precedence.\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(work() / "quorvel.config.json"));
}

TEST_F(InitCommand, AFailedWriteIsAnErrorNotASuccess) {
  // Writing to a full device fails with ENOSPC, to a closed pipe with EPIPE. For the second the
  // program must also survive SIGPIPE, whose default action would kill it before it could report
  // anything.
  for (Stdout kind : {Stdout::DevFull, Stdout::ClosedPipe}) {
    fs::remove_all(work() / ".quorvel");
    RunResult result = run({"init"}, {.stdout_kind = kind});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, kind == Stdout::DevFull ? "quorvel: No space left on device\n" : "quorvel: Broken pipe\n");
    EXPECT_FALSE(fs::exists(work() / ".quorvel"));  // the title could not be written: nothing was asked
  }
}

TEST_F(InitCommand, FirstBareStartNeedsBothStreamsOnATerminal) {
  // Only standard input is a terminal here, which must not be enough to begin the setup.
  RunResult result = run({}, {.stdin_terminal = true});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "quorvel: setup requires an interactive terminal\n");
  EXPECT_FALSE(fs::exists(work() / ".quorvel"));
}

}  // namespace
}  // namespace quorvel::cli::e2e
