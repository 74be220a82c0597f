/*
 * Plays scripted answers through the line-based setup and checks the text it writes, the
 * config.json left in the project and the stored credentials. The fixture supplies a scratch
 * project, run() feeds the answers and keeps the secret flags, and config() reads the result back.
 * Some tests call run() repeatedly on one project, so what a call leaves on disk seeds the next
 * and the order of steps matters.
 */
#include "setup/line_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/support/golden.h"
#include "cli/support/quorvel_run.h"
#include "setup/support/scripted_conversation.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;
using cli::e2e::read_file;
using cli::e2e::write_file;
using cli::testing::ScopedEnv;
using testing::ScriptedConversation;

class LineSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name together keep test processes running side by side out of each
    // other's folders.
    base_ = fs::temp_directory_path() / ("quorvel-line-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "project";
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // Runs the setup on `answers` and gives what it wrote.
  std::string run(std::vector<std::string> answers, const InitOptions& options = {}) {
    // Answers are used up in order. Once they run out, a read reports end of input and the
    // question takes its default, so a short list is a valid script.
    ScriptedConversation io(std::move(answers));
    auto code = run_line_setup(io, root_, options, std::nullopt, false);
    EXPECT_TRUE(code) << (code ? "" : code.error().message);
    if (code) {
      EXPECT_EQ(*code, 0);
    }
    // io ends with this call, so its flags are copied out; a later run() overwrites them.
    secret_reads_ = io.secret_reads;
    return io.written;
  }

  std::string config() const { return read_file(root_ / ".quorvel" / "config.json"); }

  fs::path base_;
  fs::path root_;
  std::vector<bool> secret_reads_;
};

// The whole conversation of one run, re-asks included, against a golden file.
TEST_F(LineSetup, ClaudePathTranscript) {
  const fs::path store = base_ / "credentials";
  ScopedEnv credentials("QUORVEL_CREDENTIALS", store.c_str());
  // "9" is no menu item, "1.5" is above the floor's range and "maybe" is neither yes nor no, so
  // these three are asked again. The other seven settle provider, model, key, judge, floor,
  // markdown and starter rules.
  const std::string written =
      run({"9", "1", "", "sk-secret-123456", "y", "1.5", "1e-1", "maybe", "yes", "y"});
  std::string shown = written;
  // The store path holds the process id, which differs between runs, so a fixed word stands in the
  // golden text. The loop ends because that word does not contain the path.
  for (std::size_t at; (at = shown.find(store.string())) != std::string::npos;) shown.replace(at, store.string().size(), "STORE");
  cli::testing::expect_golden_file(fs::path(QUORVEL_TEST_DATA) / "claude_path.txt", shown);
  EXPECT_EQ(written.find("sk-secret"), std::string::npos);
  EXPECT_EQ(config(),
            "{\n  \"ai\": {\n    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  },\n"
            "  \"judge\": {\n    \"enabled\": true,\n    \"floor\": 0.1\n  },\n  \"markdown\": true,\n"
            "  \"ruleDirs\": [\n    \".quorvel/rules\"\n  ]\n}\n");
  // Only the key is read as a secret.
  std::vector<bool> expected(10, false);
  // Refused answers count as reads: "9", "1" and the blank model are reads 0 to 2, which puts the
  // key at index 3.
  expected[3] = true;
  EXPECT_EQ(secret_reads_, expected);
}

TEST_F(LineSetup, EachProviderPathGivesItsSpecAndCredentials) {
  struct Case {
    const char* name;
    const char* seed;  // .quorvel/config.json before the run, "" for none
    std::vector<std::string> answers;
    const char* ai;            // the "ai" section written
    const char* credentials;   // the credentials file afterwards, "" for none
    const char* also_written;  // a line the run must write, "" for none
  };
  // A seeded openai spec splits at its first "#", so the seed ending in #m1#m2 offers m1#m2 as the
  // model, while menu item 2 swaps in the OpenAI base URL. A blank first answer keeps the seeded
  // provider. With no ai section, judge.model supplies the defaults. Taking the Qwen default with
  // Enter gives plain "local", but the repo typed in lower case is stored as typed.
  const Case cases[] = {
      {"openai, typed model and key", "", {"2", "gpt-4o", "sk-o"},
       R"({"model":"openai:https://api.openai.com/v1#gpt-4o"})", "OPENAI_API_KEY=sk-o\n", ""},
      {"openai, seeded model, key skipped", R"({"ai":{"model":"openai:http://h/v1#m1#m2"}})", {"2", "", ""},
       R"({"model":"openai:https://api.openai.com/v1#m1#m2"})", "",
       "  No key stored; quorvel reads $OPENAI_API_KEY at run time.\n"},
      {"foundry, endpoint and key", "", {"3", "", "https://r.services.ai.azure.com", "k"},
       R"({"model":"foundry:gpt-5.5"})",
       "AZURE_FOUNDRY_API_KEY=k\nAZURE_FOUNDRY_ENDPOINT=https://r.services.ai.azure.com\n", ""},
      {"foundry, nothing stored", R"({"ai":{"model":"foundry:dep"}})", {"", "", "", ""},
       R"({"model":"foundry:dep"})", "",
       "  No endpoint stored; quorvel reads $AZURE_FOUNDRY_ENDPOINT at run time.\n"},
      {"compatible, seeded with an empty model", R"({"judge":{"model":"openai:http://h:1/v1#"}})",
       {"", "", ""}, R"({"model":"openai:http://h:1/v1#"})", "", "Base URL [http://h:1/v1]: Model []: "},
      {"compatible, defaults", "", {"4"}, R"({"model":"openai:http://localhost:11434/v1#llama3.2"})", "", ""},
      {"local declined falls back to Claude", "", {"5", "n", "", ""},
       R"({"model":"anthropic:claude-haiku-4-5-20251001"})", "",
       "Using the recommended hosted provider instead.\nAnthropic model [claude-haiku-4-5-20251001]: "},
      {"local qwen default is the bare spec", "", {"5", "y", "1", ""},
       R"({"model":"local","localAcknowledged":true})", "", ""},
      {"local qwen in lower case keeps the repo", "", {"5", "y", "1", "qwen/qwen2.5-1.5b-instruct-gguf"},
       R"({"model":"local:qwen/qwen2.5-1.5b-instruct-gguf","localAcknowledged":true})", "", ""},
      {"gemma gguf gets the note", "", {"5", "y", "2", "someone/gemma-2b-GGUF"},
       R"({"model":"local:someone/gemma-2b-GGUF","localAcknowledged":true})", "",
       "  Note: gemma GGUFs are not runnable by the bundled runtime \u2014 use the safetensors repo (e.g. "
       "google/gemma-4-E4B-it), which runs 4-bit-quantized in-process. The repo stays editable in "
       ".quorvel/config.json.\n"},
      {"seeded gemma repo is the default on the gemma row", R"({"ai":{"model":"local:Org/Gemma-X"}})",
       {"", "", "", ""}, R"({"model":"local:Org/Gemma-X","localAcknowledged":true})", "",
       "Use a local model with these constraints? [Y/n]: Which local model?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / ".quorvel");
    // A separate store path for each case lets a skipped key be checked as a missing file,
    // whatever earlier cases stored.
    const fs::path store = base_ / c.name / "credentials";
    ScopedEnv credentials("QUORVEL_CREDENTIALS", store.c_str());
    if (*c.seed != '\0') write_file(root_ / ".quorvel" / "config.json", c.seed);
    const std::string written = run(c.answers, {.force = true});
    EXPECT_EQ(Json::parse(config())["ai"].dump(), c.ai);
    if (*c.credentials == '\0') {
      EXPECT_FALSE(fs::exists(store));
    } else {
      // Entries are sorted by name: the endpoint is asked for before the key, yet the key's line
      // comes first.
      EXPECT_EQ(read_file(store),
                "# quorvel credentials \u2014 written by `quorvel init`. Keep private.\n" + std::string(c.credentials));
    }
    // An empty needle is found at position 0, so cases without a required line pass here.
    EXPECT_NE(written.find(c.also_written), std::string::npos) << written;
  }
}

TEST_F(LineSetup, YesTakesEveryDefaultAndKeepsSeededSections) {
  EXPECT_EQ(run({}, {.yes = true}),
            "\n  created .quorvel/config.json\n\nNext steps:\n"
            "  quorvel <file>          lint a document\n"
            "  quorvel rules           list active rules\n"
            "  Edit .quorvel/config.json any time to adjust settings.\n");
  EXPECT_EQ(config(),
            "{\n  \"ai\": {\n    \"model\": \"anthropic:claude-haiku-4-5-20251001\"\n  },\n"
            "  \"judge\": {\n    \"enabled\": false\n  }\n}\n");

  // The prompt would refuse a floor of 2, but no question is asked here, so the seeded section
  // passes through unchanged.
  write_file(root_ / ".quorvel" / "config.json", R"({"judge":{"model":"m","floor":2},"ai":{"model":"local:org/repo"}})");
  run({}, {.yes = true, .force = true});
  EXPECT_EQ(config(), "{\n  \"judge\": {\n    \"model\": \"m\",\n    \"floor\": 2\n  },\n"
                      "  \"ai\": {\n    \"model\": \"local:org/repo\"\n  }\n}\n");
  run({}, {.yes = true, .force = true, .acknowledge_local = true});
  EXPECT_EQ(Json::parse(config())["ai"].dump(), R"({"model":"local:org/repo","localAcknowledged":true})");

  // The acknowledgement expected below was saved by the previous run; this call does not give it.
  run({}, {.yes = true, .force = true, .ai = "qwen"});
  EXPECT_EQ(Json::parse(config())["ai"].dump(), R"({"model":"local","localAcknowledged":true})");
  fs::remove_all(root_ / ".quorvel");
  // With the saved file gone, choosing qwen does not by itself acknowledge the local model.
  run({}, {.yes = true, .ai = "qwen"});
  EXPECT_EQ(Json::parse(config())["ai"].dump(), R"({"model":"local"})");
}

TEST_F(LineSetup, SeedDefaultsAndTheOlderFile) {
  write_file(root_ / "quorvel.config.json",
             R"({"markdown":true,"judge":{"enabled":true,"floor":1},"ai":{"model":"anthropic:claude-x"}})");
  // Empty input: every question takes the seeded default, the older file goes.
  const std::string written = run({});
  EXPECT_NE(written.find("Found quorvel.config.json \u2014 its settings seed the defaults below and carry over to "
                         ".quorvel/config.json.\n"),
            std::string::npos);
  EXPECT_NE(written.find("Anthropic model [claude-x]:"), std::string::npos);
  // End of input writes a newline where Enter would have been, hence the break after the first
  // prompt. The seeded floor is shown as "1" but saved as 1.0, because the answer passes through a
  // double.
  EXPECT_NE(written.find("[Y/n]: \nJudge confidence floor (findings below it are dropped, 0-1) [1]: "),
            std::string::npos);
  EXPECT_NE(written.find("Remove the old quorvel.config.json? (its settings were carried over; "
                         ".quorvel/config.json now takes precedence) [Y/n]: \nRemoved quorvel.config.json.\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "quorvel.config.json"));
  EXPECT_EQ(config(), "{\n  \"markdown\": true,\n  \"judge\": {\n    \"enabled\": true,\n    \"floor\": 1.0\n  },\n"
                      "  \"ai\": {\n    \"model\": \"anthropic:claude-x\"\n  }\n}\n");

  // The older file beside a current one is unused; keeping it is said.
  write_file(root_ / "quorvel.config.json", "{}");
  // The six blanks take the defaults for model, key, judge, floor, markdown and starter rules, so
  // that "n" lands on the removal question. A question added or dropped before it would shift the
  // answers.
  const std::string kept = run({"1", "", "", "", "", "", "", "n"}, {.force = true});
  EXPECT_NE(kept.find("Existing .quorvel/config.json found \u2014 its settings seed the defaults below and carry "
                      "over.\n"),
            std::string::npos);
  EXPECT_NE(kept.find("(.quorvel/config.json takes precedence, so it is unused) [Y/n]: Keeping "
                      "quorvel.config.json; note that .quorvel/config.json takes precedence.\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(root_ / "quorvel.config.json"));

  write_file(root_ / "quorvel.config.json", "not json");
  // Without a current configuration the broken older file is the one looked at, and no force is
  // needed.
  fs::remove_all(root_ / ".quorvel");
  EXPECT_TRUE(run({}, {.yes = true}).starts_with(
      "Found quorvel.config.json but it is not valid JSON; starting fresh (the old file is left untouched).\n\n"));
}

TEST_F(LineSetup, ErrorsComeBeforeAnythingIsWritten) {
  // run() expects success, so the failing call is made directly. The spec is refused for having no
  // "#" between base URL and model.
  ScriptedConversation io({});
  auto bad_ai = run_line_setup(io, root_, {.ai = "openai:gpt-4o"}, std::nullopt, false);
  ASSERT_FALSE(bad_ai);
  EXPECT_EQ(bad_ai.error().message, "--ai \"openai:gpt-4o\": openai specs are \"openai:<base-url>#<model>\"");
  EXPECT_EQ(io.written, "");
  EXPECT_FALSE(fs::exists(root_ / ".quorvel"));
}

}  // namespace
}  // namespace quorvel::setup
