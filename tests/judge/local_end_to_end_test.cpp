/*
 * Runs the built program as a child process against a model hub served from the test process, so
 * that download, model loading and judging are exercised together. The fixture adjusts environment
 * variables, run_quorvel() hands that environment to the child and collects its exit code and both
 * outputs, and the test then checks the JSON report, the stderr lines and the hub's download
 * count. The variables must be set and the hub started before the child is spawned.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "local_models/local_sandbox.h"
#include "local_models/tiny_model.h"

extern char** environ;

namespace quorvel::judge {
namespace {

using ::testing::HasSubstr;

struct QuorvelRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the built executable in `folder` with the test's environment; both
// outputs go to files.
QuorvelRun run_quorvel(const std::filesystem::path& folder, std::vector<std::string> args) {
  const auto out = folder / "stdout.txt";
  const auto err = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. The output files are opened before the folder
  // changes, so a relative `folder` is not resolved a second time inside itself.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The program's name goes in before the pointers are taken: argv points into the strings of
  // args, and a later insert would move them.
  args.insert(args.begin(), QUORVEL_BINARY);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, QUORVEL_BINARY, &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn fails, status stays -1, which is no normal exit, so exit_code is -1 just as after
  // death by a signal.
  return {.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1, .out = slurp(out), .err = slurp(err)};
}

class LocalEndToEndTest : public testing::LocalSandbox {
 protected:
  void SetUp() override {
    LocalSandbox::SetUp();
    for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AZURE_FOUNDRY_ENDPOINT", "AZURE_FOUNDRY_API_KEY",
                             "QUORVEL_CONFIG", "CI", "NO_COLOR"}) {
      set_env(name, nullptr);
    }
    set_env("QUORVEL_NO_UPDATE_CHECK", "1");
  }
};

TEST_F(LocalEndToEndTest, TheBinaryJudgesWithATinyLocalModel) {
  hub_.add_repo("test/tiny-GGUF", {{.name = "tiny-q4_k_m.gguf", .bytes = testing::tiny_gguf_bytes({.seed = 5})}});
  hub_.start();
  const auto work = root_ / "work";
  std::filesystem::create_directories(work);
  // The temporary stream closes at the end of this statement, so the memo is on disk before the
  // child reads it.
  std::ofstream(work / "memo.md") << "The parties agree that the fee is due on the first day of each month.\n\n"
                                     "It could perhaps be argued that the tenant may possibly wish to pay early.\n";

  QuorvelRun run = run_quorvel(work, {"--judge=local:test/tiny-GGUF", "--format", "json", "memo.md"});

  // The random model's replies are no answers: every chunk fails, and the
  // report holds the local tiers' findings.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // With exceptions off, broken JSON gives a discarded value, which is no object; the assertion
  // below then prints the raw output.
  auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  ASSERT_TRUE(report.contains("diagnostics")) << run.out;
  for (const auto& diagnostic : report["diagnostics"]) EXPECT_NE(diagnostic.value("tier", ""), "inferential");

  std::vector<std::string> lines;
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  // An exact count, so stray log output from the engine fails the test too; it also guards the
  // indexing below.
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_THAT(lines[0], ::testing::StartsWith("quorvel: note: local:test/tiny-GGUF is a local model"));
  EXPECT_EQ(lines[1], "quorvel-judge: loading test/tiny-GGUF/tiny-q4_k_m.gguf via the local inference engine "
                      "(downloads once, then cached)\u2026");
  // The back-reference demands the same number twice: "4 of 4" matches, "3 of 4" does not.
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex("quorvel: warning: judge failed on ([0-9]+) of \\1 chunks; those chunks used tiers 1-2 only")))
      << lines[2];
  EXPECT_EQ(hub_.downloads("test/tiny-GGUF", "tiny-q4_k_m.gguf"), 1);
}

}  // namespace
}  // namespace quorvel::judge
