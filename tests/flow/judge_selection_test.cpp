/*
 * Checks how the judge model is chosen from the command line flag, the no-AI switch, the lint
 * options and the credentials in the environment. resolve_judge_model yields a model, a reason to
 * skip or a failure, and describe turns each into one string so that a table can compare them.
 * judge_model_from_options is the stricter choice that needs the flag or judge.enabled. The
 * remaining tests cover the note for local models, the provider read from a spec, and whether a
 * model was named by the user or by the project.
 */
#include "flow/judge_selection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::flow {
namespace {

// No credential may leak in from the machine: every lookup sees an empty
// environment and a credentials file that does not exist.
class JudgeSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing these before each test also removes what an earlier test of this fixture left
    // behind. QUORVEL_HOME and USERPROFILE are in the list so that no configuration of the person
    // running the tests is picked up through them.
    for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AZURE_FOUNDRY_ENDPOINT",
                             "AZURE_FOUNDRY_API_KEY", "QUORVEL_HOME", "USERPROFILE"}) {
      unsetenv(name);
    }
    setenv("QUORVEL_CREDENTIALS", "/nonexistent/quorvel-test/credentials", 1);
  }
  void TearDown() override { unsetenv("QUORVEL_CREDENTIALS"); }
};

// An unset enabled is a third state beside true and false: it leaves the decision to the model and
// its credentials, whereas true acts like a bare --judge and false turns the judge off.
core::LintOptions judge_section(std::optional<bool> enabled, std::optional<std::string> model) {
  core::LintOptions options;
  options.judge = core::JudgeOptions{.enabled = enabled, .model = model};
  return options;
}

// The prefix keeps the three outcomes apart, so a model can never compare equal to a failure or a
// skip with the same text.
std::string describe(const core::Result<JudgeChoice>& choice) {
  if (!choice) return "failure: " + choice.error().message;
  if (const auto* model = std::get_if<std::string>(&*choice)) return "model " + *model;
  return "skip " + ai_skip_reason_text(std::get<AiSkipReason>(*choice));
}

TEST_F(JudgeSelection, RulesInOrder) {
  // Asking for a judge without a model is a failure with advice, not a silent skip; the rows for a
  // bare --judge and for enabled set to true share this text.
  const std::string missing_model =
      "failure: the judge needs an AI model but none is configured — run `quorvel init` to "
      "choose one (hosted providers recommended), or pass an explicit --judge=<spec> (e.g. "
      "--judge=anthropic:<model>)";
  // The entry for the judge among the features must win over ai.model, so the two name different
  // models.
  core::LintOptions features;
  features.ai = core::AiOptions{.model = "anthropic:m",
                                .features = std::map<std::string, std::string>{{"judge", "openai:http://x#m"}}};
  core::LintOptions ai_model_only;
  ai_model_only.ai = core::AiOptions{.model = "local:org/repo", .local_acknowledged = true};
  core::LintOptions local_unacknowledged = judge_section(std::nullopt, "local");
  // Copied from the unacknowledged options, so the acknowledgement is the sole difference between
  // the two rows that use them.
  core::LintOptions local_acknowledged = local_unacknowledged;
  local_acknowledged.ai = core::AiOptions{.local_acknowledged = true};

  // The flag has three forms: unset, empty for a bare --judge, and a model spec. The rows follow
  // the order of the rules: no_ai beats a spec, a spec is taken as it stands, and a bare flag
  // takes the configured model without checking credentials or acknowledgement. Those checks apply
  // when the model comes from configuration alone, so anthropic:m without a key is skipped there
  // but runs under a bare flag.
  struct Case {
    const char* name;
    std::optional<std::string> judge_flag;
    bool no_ai;
    core::LintOptions options;
    std::string expected;
  } cases[] = {
      {"no-ai beats --judge", "anthropic:m", true, {}, "skip disabled"},
      {"explicit model", "anthropic:m", false, {}, "model anthropic:m"},
      {"explicit local skips acknowledgement", "local", false, {}, "model local"},
      {"bare judge without model", "", false, {}, missing_model},
      {"bare judge takes judge.model", "", false, judge_section(std::nullopt, "foundry:d"),
       "model foundry:d"},
      {"enabled true acts as bare judge", std::nullopt, false, judge_section(true, std::nullopt),
       missing_model},
      {"enabled false", std::nullopt, false, judge_section(false, "anthropic:m"), "skip disabled"},
      {"nothing configured", std::nullopt, false, {}, "skip no credentials"},
      {"configured local not acknowledged", std::nullopt, false, local_unacknowledged,
       "skip local model not acknowledged"},
      {"configured local acknowledged", std::nullopt, false, local_acknowledged, "model local"},
      {"missing anthropic key", std::nullopt, false, judge_section(std::nullopt, "anthropic:m"),
       "skip no ANTHROPIC_API_KEY"},
      {"foundry endpoint first", std::nullopt, false, judge_section(std::nullopt, "foundry:d"),
       "skip no AZURE_FOUNDRY_ENDPOINT"},
      {"feature entry wins and openai needs nothing", std::nullopt, false, features,
       "model openai:http://x#m"},
      {"ai.model alone", std::nullopt, false, ai_model_only, "model local:org/repo"},
      {"bare judge skips the credential check", "", false, judge_section(std::nullopt, "anthropic:m"),
       "model anthropic:m"},
      {"enabled true skips the credential check", std::nullopt, false, judge_section(true, "anthropic:m"),
       "model anthropic:m"},
      {"enabled true skips the acknowledgement", std::nullopt, false, judge_section(true, "local"),
       "model local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(resolve_judge_model(c.judge_flag, c.no_ai, c.options)), c.expected);
  }
}

TEST_F(JudgeSelection, PresentCredentialLetsTheConfiguredModelRun) {
  // A one-letter key is enough, so the choice rests on the key being present and not on its being
  // valid.
  setenv("ANTHROPIC_API_KEY", "k", 1);
  EXPECT_EQ(describe(resolve_judge_model(std::nullopt, false,
                                         judge_section(std::nullopt, "anthropic:m"))),
            "model anthropic:m");
  unsetenv("ANTHROPIC_API_KEY");

  // A foundry model needs the endpoint first, then the key.
  const core::LintOptions foundry = judge_section(std::nullopt, "foundry:d");
  setenv("AZURE_FOUNDRY_ENDPOINT", "https://e", 1);
  // With the endpoint set, the skip reason moves on to the key, so a user is told of one missing
  // variable at a time.
  EXPECT_EQ(describe(resolve_judge_model(std::nullopt, false, foundry)), "skip no AZURE_FOUNDRY_API_KEY");
  setenv("AZURE_FOUNDRY_API_KEY", "k", 1);
  EXPECT_EQ(describe(resolve_judge_model(std::nullopt, false, foundry)), "model foundry:d");
  unsetenv("AZURE_FOUNDRY_ENDPOINT");
  unsetenv("AZURE_FOUNDRY_API_KEY");
}

// The choice of `rules test`: no --judge means no judge unless judge.enabled is
// true, however much model configuration there is.
TEST_F(JudgeSelection, ModelFromOptionsNeedsTheFlagOrEnabled) {
  core::LintOptions configured = judge_section(std::nullopt, "anthropic:m");
  configured.ai = core::AiOptions{.model = "openai:http://x#m"};
  // An empty optional inside a successful result means no judge; the failure at the end of this
  // test means a judge was wanted but no model was found.
  EXPECT_EQ(judge_model_from_options(std::nullopt, configured).value(), std::nullopt);
  EXPECT_EQ(judge_model_from_options(std::nullopt, judge_section(false, "anthropic:m")).value(), std::nullopt);
  EXPECT_EQ(judge_model_from_options(std::nullopt, judge_section(true, "anthropic:m")).value(), "anthropic:m");
  // The options hold judge.model and ai.model, and the bare flag takes judge.model; ai.model is
  // used when it stands alone, as below.
  EXPECT_EQ(judge_model_from_options("", configured).value(), "anthropic:m");
  EXPECT_EQ(judge_model_from_options("local", configured).value(), "local");
  core::LintOptions ai_only;
  ai_only.ai = core::AiOptions{.model = "openai:http://x#m"};
  EXPECT_EQ(judge_model_from_options("", ai_only).value(), "openai:http://x#m");
  EXPECT_FALSE(judge_model_from_options("", {}));
}

TEST_F(JudgeSelection, LocalModelNote) {
  core::LintOptions options;
  const auto note = local_model_note(options, "local:org/repo");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, core::WarningKind::Note);
  // Only the beginning is compared, so the advice after it can be reworded without touching this
  // test.
  EXPECT_TRUE(note->text.starts_with("local:org/repo is a local model — multi-GB"));
  EXPECT_FALSE(local_model_note(options, "anthropic:m"));
  // Acknowledging local models silences the note, whichever local spec is used.
  options.ai = core::AiOptions{.local_acknowledged = true};
  EXPECT_FALSE(local_model_note(options, "local"));
}

TEST(ProviderOfSpec, Classifies) {
  // Prefixes are case-sensitive, and a spec that matches none of them, such as Local or the empty
  // one, counts as Anthropic. The host of the OpenAI service is not enough by itself: the address
  // ending in v instead of v1 is treated as merely compatible.
  struct Case {
    const char* spec;
    ProviderKind kind;
  } cases[] = {
      {"local:org/repo#model.gguf", ProviderKind::Local},
      {"local", ProviderKind::Local},
      {"Local", ProviderKind::Anthropic},
      {"openai:https://api.openai.com/v1#gpt", ProviderKind::OpenAi},
      {"openai:https://api.openai.com/v", ProviderKind::OpenAiCompatible},
      {"openai:http://localhost:8080/v1#m", ProviderKind::OpenAiCompatible},
      {"foundry:deployment", ProviderKind::AzureFoundry},
      {"anthropic:claude", ProviderKind::Anthropic},
      {"", ProviderKind::Anthropic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(provider_of_spec(c.spec), c.kind);
  }
}

}  // namespace
}  // namespace quorvel::flow

namespace quorvel::flow {
namespace {

// Only the user may send their key to a host; a project's configuration
// travels with a cloned repository.
TEST_F(JudgeSelection, ModelSourceIsTheUserOnlyForWhatTheUserNamed) {
  // The process id keeps test runs at the same time from sharing a folder.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("quorvel-model-source-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  setenv("QUORVEL_HOME", home.c_str(), 1);
  const std::string users = "openai:http://users.example#m";
  const std::string projects = "openai:http://projects.example#m";
  using judge::SpecSource;
  // The flag equals the chosen model, so the user named it even though it is also the project's.
  EXPECT_EQ(judge_model_source(projects, projects), SpecSource::User) << "typed on the command line";
  EXPECT_EQ(judge_model_source("", projects), SpecSource::Project) << "no user configuration";
  EXPECT_EQ(judge_model_source(std::nullopt, users), SpecSource::Project);

  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next line reads it.
  std::ofstream(home / "config.json") << R"({"judge": {"model": ")" << users << R"("}})";
  EXPECT_EQ(judge_model_source(std::nullopt, users), SpecSource::User);
  EXPECT_EQ(judge_model_source("", users), SpecSource::User) << "a bare --judge takes the configured model";
  EXPECT_EQ(judge_model_source(std::nullopt, projects), SpecSource::Project);
  // The user's configuration and the flag both name another model than the one passed in, so
  // neither vouches for it.
  EXPECT_EQ(judge_model_source(users, projects), SpecSource::Project) << "the flag named another model";

  // Opening the file again empties it, so ai.model is now the one place where the user names the
  // model.
  std::ofstream(home / "config.json") << R"({"ai": {"model": ")" << users << R"("}})";
  EXPECT_EQ(judge_model_source(std::nullopt, users), SpecSource::User);

  // The checks above do not end the test when they fail, so this cleanup is still reached.
  unsetenv("QUORVEL_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace quorvel::flow
