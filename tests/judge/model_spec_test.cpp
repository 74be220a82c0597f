// Model specifications: the grammar, the credentials each form needs, the
// judge built from one, and the OpenAI key that a project may not send away.
#include "judge/model_spec.h"

#include <gtest/gtest.h>

#include "config/judge_paths.h"
#include "judge/judge_client.h"
#include "judge/judge_from_spec.h"
#include "judge/support/model_env.h"
#include "net/http.h"
#include "net/support/loopback_server.h"

namespace quorvel::judge {
namespace {

using testing::kKeyMarker;

// A std::string, so that the expected ids below can be built with +.
const std::string kDefaultRepo(kDefaultLocalRepo);

TEST(ReadModelSpec, Forms) {
  struct Case {
    const char* spec;
    ModelForm form;
    std::string id;
  };
  const Case cases[] = {
      {"local", LocalModelSpec{kDefaultRepo, std::nullopt}, "local:" + kDefaultRepo},
      {"local:", LocalModelSpec{kDefaultRepo, std::nullopt}, "local:" + kDefaultRepo},
      {"local:#m.gguf", LocalModelSpec{kDefaultRepo, "m.gguf"}, "local:" + kDefaultRepo + "#m.gguf"},
      {"local:org/repo", LocalModelSpec{"org/repo", std::nullopt}, "local:org/repo"},
      {"local:org/repo#", LocalModelSpec{"org/repo", ""}, "local:org/repo#"},
      {"local:org/repo#a#b", LocalModelSpec{"org/repo", "a#b"}, "local:org/repo#a#b"},
      {"anthropic:claude-x", AnthropicModel{"claude-x"}, "anthropic:claude-x"},
      {"anthropic:", AnthropicModel{""}, "anthropic:"},
      {"openai:http://h/v1#a#m", OpenAiModel{"http://h/v1#a", "m"}, "openai:http://h/v1#a#m"},
      {"openai:#", OpenAiModel{"", ""}, "openai:#"},
      {"foundry:gpt-4o", FoundryModel{"gpt-4o"}, "foundry:gpt-4o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    auto read = read_model_spec(c.spec);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->form, c.form);
    EXPECT_EQ(read->model_id, c.id);
  }
}

TEST(ReadModelSpec, Refusals) {
  const std::string unknown_tail =
      " — use \"local[:<hf-repo>[#<gguf-file>]]\", \"anthropic:<model>\", \"openai:<base-url>#<model>\", or "
      "\"foundry:<deployment>\"";
  struct Case {
    std::string spec;
    std::string message;
  };
  // Prefixes match exactly: case, a leading space and a missing colon all count. The spec is
  // echoed in escaped form, so quotes, backslashes, newlines and control characters cannot break
  // up the message. Of the forms with an empty part, "foundry:" is refused, while "anthropic:" and
  // "openai:#" are read.
  const Case cases[] = {
      {"", "unknown model \"\"" + unknown_tail},
      {"Anthropic:claude", "unknown model \"Anthropic:claude\"" + unknown_tail},
      {" local", "unknown model \" local\"" + unknown_tail},
      {"localhost", "unknown model \"localhost\"" + unknown_tail},
      {"openai", "unknown model \"openai\"" + unknown_tail},
      {"gpt\"4\\\n", "unknown model \"gpt\\\"4\\\\\\n\"" + unknown_tail},
      {"x\x1b", "unknown model \"x\\u{1b}\"" + unknown_tail},
      {"openai:https://h/v1", "openai model \"openai:https://h/v1\" must be \"openai:<base-url>#<model>\""},
      {"foundry:", "foundry model must be \"foundry:<deployment>\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    auto read = read_model_spec(c.spec);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

class ModelSpec : public testing::ModelEnv {};

TEST_F(ModelSpec, CredentialsEachFormNeeds) {
  // `missing` is compared in full, `error` as a prefix of the message. The two are separate
  // because the checks can disagree about one spec.
  struct Case {
    const char* spec;
    std::map<std::string, std::string> env;
    std::optional<std::string> missing;  // missing_credential
    std::optional<std::string> error;    // parse_model_spec
  };
  // The foundry endpoint is asked for before its key. "foundry:" shows the two checks apart:
  // missing_credential names the endpoint, while parse_model_spec fails on the grammar first.
  // "bogus" lacks no credential and still does not parse.
  const Case cases[] = {
      {"anthropic:m", {}, "ANTHROPIC_API_KEY",
       "ANTHROPIC_API_KEY must be set (or stored via `quorvel init`) for anthropic:<model> backends"},
      {"anthropic:", {{"ANTHROPIC_API_KEY", kKeyMarker}}, std::nullopt, std::nullopt},
      {"foundry:d", {}, "AZURE_FOUNDRY_ENDPOINT",
       "failed to build foundry client: AZURE_FOUNDRY_ENDPOINT is not set (export it or store it via `quorvel init`)"},
      {"foundry:d", {{"AZURE_FOUNDRY_ENDPOINT", "https://e"}}, "AZURE_FOUNDRY_API_KEY",
       "failed to build foundry client: AZURE_FOUNDRY_API_KEY is not set (export it or store it via `quorvel init`)"},
      {"foundry:d", {{"AZURE_FOUNDRY_ENDPOINT", "https://e"}, {"AZURE_FOUNDRY_API_KEY", kKeyMarker}}, std::nullopt,
       std::nullopt},
      {"foundry:", {}, "AZURE_FOUNDRY_ENDPOINT", "foundry model must be \"foundry:<deployment>\""},
      {"openai:http://h#m", {}, std::nullopt, std::nullopt},
      {"local", {}, std::nullopt, std::nullopt},
      {"bogus", {}, std::nullopt, "unknown model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    for (const auto& [name, value] : c.env) set_env(name, value);
    EXPECT_EQ(config::missing_credential(c.spec), c.missing);
    auto parsed = parse_model_spec(c.spec);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_TRUE(parsed.error().message.starts_with(*c.error)) << parsed.error().message;
    } else {
      ASSERT_TRUE(parsed) << parsed.error().message;
      EXPECT_NE(parsed->backend, nullptr);
      EXPECT_EQ(parsed->model_id, read_model_spec(c.spec)->model_id);
    }
    // Cases share one environment, so each must remove what it set or the next would find
    // credentials it is meant to lack. If an assertion returns early, TearDown still restores the
    // real values.
    for (const auto& [name, value] : c.env) set_env(name, std::nullopt);
  }
}

TEST_F(ModelSpec, JudgeFromSpec) {
  // An absent model is an error of its own; the built-in local repository is used for an explicit
  // "local:" but not as a silent default.
  auto none = judge_from_spec({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "no AI model is configured — run `quorvel init` to choose one (hosted providers recommended), "
            "or pass an explicit spec such as \"anthropic:<model>\" or \"local:<hf-repo>\"");
  EXPECT_EQ(judge_from_spec({.model = "anthropic:m"}).error().message,
            "ANTHROPIC_API_KEY must be set (or stored via `quorvel init`) for anthropic:<model> backends");

  // Building a judge for a local model succeeds although no model can be had here. The failure
  // comes with the first chunk, as a Backend error.
  auto local = judge_from_spec({.model = "local:"});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->judge->model_id(), "local:" + kDefaultRepo);
  EXPECT_EQ(local->warning, std::nullopt);
  // Offline with an empty model cache, the first chunk finds no model.
  auto answer = local->judge->judge_chunk({.prompt = "p"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, core::JudgeErrorKind::Backend);
}

// A project's configuration names the host; only the user may send their key
// to it.
TEST_F(ModelSpec, TheOpenAiKeyGoesToAProjectsHostOnlyWhenTheUserNamedIt) {
  quorvel::testing::LoopbackServer server;
  std::string seen;
  // Records the Authorization header of the latest request and answers with an empty list of
  // findings. The client waits for the response, so `seen` is up to date once chat returns.
  server.http.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.get_header_value("Authorization");
    res.set_content(R"({"choices":[{"message":{"content":"[]"}}]})", "application/json");
  });
  server.start();
  const std::string spec = "openai:" + server.url("/v1") + "#m";
  // Parses the spec as coming from the given source, sends one chat to the server and returns the
  // warning. The header sent is left in `seen` as a side effect, so each check of it must follow
  // its own call.
  const auto ask = [&](SpecSource source) {
    auto parsed = parse_model_spec(spec, source);
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(parsed->backend->chat(judge_request("p")));
    return std::move(parsed->warning);
  };

  // Without a key the client still sends a bearer token, the placeholder "unused". The same
  // placeholder later shows that the real key was held back.
  EXPECT_EQ(ask(SpecSource::Project), std::nullopt) << "no key, nothing withheld";
  EXPECT_EQ(seen, "Bearer unused");

  set_env("OPENAI_API_KEY", kKeyMarker);
  EXPECT_EQ(ask(SpecSource::User), std::nullopt);
  EXPECT_EQ(seen, std::string("Bearer ") + kKeyMarker);

  const auto warning = ask(SpecSource::Project);
  EXPECT_EQ(seen, "Bearer unused");
  ASSERT_TRUE(warning);
  // The warning names the host by its origin, without the /v1 path, but repeats the whole spec
  // after --judge= so that the user can pass it as it stands.
  EXPECT_EQ(*warning, "OPENAI_API_KEY withheld from " + net::url_origin(server.url()) +
                          ": the model comes from the project configuration; pass --judge=" + spec +
                          " to send the key to that host");
  EXPECT_EQ(warning->find(kKeyMarker), std::string::npos);

  // A project's file cannot reach the terminal through the warning.
  auto hostile = parse_model_spec("openai:http://127.0.0.1:1/\x1b]0;owned\x07#m", SpecSource::Project);
  // OPENAI_API_KEY is still set from the steps above; without it nothing would be withheld and
  // there would be no warning to inspect.
  ASSERT_TRUE(hostile);
  ASSERT_TRUE(hostile->warning);
  EXPECT_EQ(hostile->warning->find('\x1b'), std::string::npos) << *hostile->warning;
  EXPECT_NE(hostile->warning->find("\\u{1b}"), std::string::npos) << *hostile->warning;
}

}  // namespace
}  // namespace quorvel::judge
