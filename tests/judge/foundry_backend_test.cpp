// The Foundry backend against a raw loopback server that records every byte:
// the two routes' bodies and header order, the flattening of messages, the
// retries, the reply shapes and the redirect that must not carry the key.
#include "judge/foundry_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "judge/judge_client.h"
#include "judge/support/model_env.h"
#include "net/support/loopback_server.h"

namespace quorvel::judge {
namespace {

using Json = nlohmann::ordered_json;
using quorvel::testing::RawHttpServer;
using testing::kKeyMarker;

// Checks the backend's requests as raw text, so the request line, the header order and the body
// can be compared byte for byte. backend_for() builds a backend whose wait function only notes the
// seconds in `sleeps`, which lets the retry tests check the delays without waiting. The model name
// picks the route: names that start with `claude` go to the Anthropic path and others to chat
// completions, and each route has its own body and reply shape. Replies from both are turned into
// the same chat completion form.
const std::string kOpenAiReply = R"({"choices":[{"message":{"role":"assistant","content":"[]"},"finish_reason":"length"}]})";

// The header lines of a raw request, in order, without the request line.
std::vector<std::string> header_lines(const std::string& request) {
  // The head ends at the first blank line, and the last header's own line break is the first half
  // of that separator. For "P\r\nA: 1\r\n\r\nx", `end` is 7 and `at` starts at 3. The line "A: 1"
  // is taken, `at` moves to 9, and the loop stops before the body. The request must hold a
  // complete head.
  std::vector<std::string> lines;
  const std::size_t end = request.find("\r\n\r\n");
  std::size_t at = request.find("\r\n") + 2;
  while (at < end) {
    const std::size_t next = request.find("\r\n", at);
    lines.push_back(request.substr(at, next - at));
    at = next + 2;
  }
  return lines;
}

// The 4 skips the two line breaks that make up the blank line. The request must contain them,
// since npos + 4 would wrap round to 3.
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// Our own headers, in the order they went, among curl's.
std::vector<std::string> our_headers(const std::string& request) {
  // The comparison is case-sensitive. Authorization is on the list although no test here expects
  // it, so that one sent on either route would show up as an extra entry.
  std::vector<std::string> ours;
  for (const std::string& line : header_lines(request)) {
    if (line.starts_with("Content-Type") || line.starts_with("api-key") || line.starts_with("x-api-key") ||
        line.starts_with("anthropic-version") || line.starts_with("Authorization")) {
      ours.push_back(line);
    }
  }
  return ours;
}

class Foundry : public testing::ModelEnv {
 protected:
  // The server's URL carries a path on purpose: foundry_origin() has to strip it, or the request
  // lines checked below would start with it. Passing nullopt as the deployment leaves the request
  // as the only source of a model. The wait callback captures the fixture, so the backend must not
  // outlive the test.
  FoundryBackend backend_for(const RawHttpServer& server, std::optional<std::string> deployment = "gpt-4o") {
    return FoundryBackend(foundry_origin(server.url("/ignored/path")), kKeyMarker, std::move(deployment),
                          [this](std::chrono::seconds s) { sleeps.push_back(s.count()); });
  }
  // Seconds the backend asked to wait, in order. A test that runs several cases has to clear it
  // between them.
  std::vector<long> sleeps;
};

TEST_F(Foundry, ChatCompletionsRouteFlattensTheConversation) {
  RawHttpServer server([](const std::string&) { return RawHttpServer::reply(200, kOpenAiReply); });
  FoundryBackend backend = backend_for(server);
  // System texts are joined by a blank line into one message, "A\n\nC". The others all go into one
  // user message, whatever their role. The last entry has no role and its content is a list, not a
  // string, so it adds an empty text: "B", "D" and "" join to "B\n\nD\n\n".
  const Json request = Json::parse(
      R"({"messages":[{"role":"system","content":"A"},{"role":"user","content":"B"},)"
      R"({"role":"system","content":"C"},{"role":"assistant","content":"D"},{"content":[{"text":"E"}]}],"temperature":0})");
  auto answer = backend.chat(request);
  ASSERT_TRUE(answer) << answer.error().message;
  // The server's finish_reason was `length`, yet the answer says `stop`: the backend does not pass
  // the reason on. The model is the one that was asked for, as the reply names none.
  EXPECT_EQ(answer->dump(),
            R"({"object":"chat.completion","model":"gpt-4o","choices":[{"index":0,"message":{"role":"assistant",)"
            R"("content":"[]"},"finish_reason":"stop"}]})");

  ASSERT_EQ(server.requests().size(), 1U);
  const std::string raw = server.requests()[0];
  EXPECT_TRUE(raw.starts_with("POST /models/chat/completions?api-version=2024-05-01-preview HTTP/1.1\r\n")) << raw;
  EXPECT_EQ(our_headers(raw),
            (std::vector<std::string>{"Content-Type: application/json", std::string("api-key: ") + kKeyMarker}));
  // The request's temperature is not forwarded, and the token limit is added by the backend.
  EXPECT_EQ(body_of(raw),
            R"({"model":"gpt-4o","messages":[{"role":"system","content":"A\n\nC"},)"
            R"({"role":"user","content":"B\n\nD\n\n"}],"max_completion_tokens":1024})");
}

TEST_F(Foundry, ClaudeModelsTakeTheAnthropicRoute) {
  RawHttpServer server([](const std::string&) {
    return RawHttpServer::reply(200, R"({"content":[{"type":"text","text":"first"},{"type":"text","text":"second"}]})");
  });
  FoundryBackend backend = backend_for(server, "claude-haiku-4-5-20251001");
  auto answer = backend.chat(judge_request("Judge this."));
  ASSERT_TRUE(answer) << answer.error().message;
  // This route keeps just the first text block and does not join the blocks.
  EXPECT_EQ(answer->at("choices")[0]["message"]["content"], "first");
  EXPECT_EQ(answer->at("model"), "claude-haiku-4-5-20251001");

  const std::string raw = server.requests().at(0);
  EXPECT_TRUE(raw.starts_with("POST /anthropic/v1/messages?api-version=2024-05-01-preview HTTP/1.1\r\n")) << raw;
  EXPECT_EQ(our_headers(raw), (std::vector<std::string>{"Content-Type: application/json",
                                                        std::string("x-api-key: ") + kKeyMarker,
                                                        "anthropic-version: 2023-06-01"}));
  // Without a system message the `system` field is still sent, as an empty string.
  EXPECT_EQ(body_of(raw),
            R"({"model":"claude-haiku-4-5-20251001","system":"","messages":[{"role":"user","content":"Judge this."}],)"
            R"("max_tokens":1024})");
}

TEST_F(Foundry, TheRequestsModelWinsAndOnlyAnExactClaudePrefixRoutesToAnthropic) {
  struct Case {
    Json model;
    std::optional<std::string> deployment;
    const char* path;
    const char* body_model;
  };
  // A string model in the request wins over the deployment even when empty: "" goes to chat
  // completions although the deployment is claude-x. A model that is not a string, like 42, falls
  // back to the deployment. The prefix is case-sensitive and must stand complete at the start, so
  // `Claude-x`, `my-claude` and `claud` all miss it.
  const Case cases[] = {
      {"claude-x", "gpt", "/anthropic/v1/messages", "claude-x"},
      {"", "claude-x", "/models/chat/completions", ""},
      {42, "claude-x", "/anthropic/v1/messages", "claude-x"},
      {"Claude-x", std::nullopt, "/models/chat/completions", "Claude-x"},
      {"my-claude", std::nullopt, "/models/chat/completions", "my-claude"},
      {"claud", std::nullopt, "/models/chat/completions", "claud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.dump());
    // The two routes expect different reply shapes, so the server picks its reply by the path it
    // was called on.
    RawHttpServer server([](const std::string& raw) {
      return RawHttpServer::reply(200, raw.find("/anthropic/") != std::string::npos
                                           ? R"({"content":[{"text":"t"}]})"
                                           : kOpenAiReply);
    });
    FoundryBackend backend = backend_for(server, c.deployment);
    Json request = judge_request("p");
    request["model"] = c.model;
    ASSERT_TRUE(backend.chat(request));
    const std::string raw = server.requests().at(0);
    EXPECT_TRUE(raw.starts_with(std::string("POST ") + c.path + "?")) << raw;
    // The closing quote makes this match the whole model name. Without it the empty name would
    // match whatever was sent.
    EXPECT_TRUE(body_of(raw).starts_with(std::string(R"({"model":")") + c.body_model + "\"")) << raw;
  }
}

TEST_F(Foundry, RequestsItCannotUseSendNothing) {
  // This server would answer with success, so a request that slipped out would show both as an
  // answer and in the server's list.
  RawHttpServer server([](const std::string&) { return RawHttpServer::reply(200, kOpenAiReply); });
  struct Case {
    const char* request;
    std::optional<std::string> deployment;
    const char* message;
  };
  const char* no_messages = "chat request must carry a non-empty `messages` array";
  // The second case lacks both a model and messages and reports the model, which shows that the
  // model is checked first.
  const Case cases[] = {
      {R"({"messages":[{"role":"user","content":"p"}]})", std::nullopt,
       "foundry chat needs a model: configure a deployment or name one in the request"},
      {R"({})", std::nullopt, "foundry chat needs a model: configure a deployment or name one in the request"},
      {R"({"messages":[]})", "d", no_messages},
      {R"({"messages":"p"})", "d", no_messages},
      {R"({"temperature":0})", "d", no_messages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto answer = backend_for(server, c.deployment).chat(Json::parse(c.request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (ChatError{"validation", c.message}));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Foundry, RetriesTransportFailuresRateLimitsAndServerErrorsOnly) {
  struct Case {
    const char* name;
    std::vector<int> statuses;  // one per attempt
    std::size_t requests;
    std::vector<long> sleeps;
    std::optional<std::string> error;
  };
  // There are at most three attempts, with waits of 1 and 2 seconds between them and none after
  // the last. Three 503s thus give three requests, two waits and the text of the third reply. A
  // 401 or 404 ends the call at once, while 429 is retried like a server error.
  const Case cases[] = {
      {"503 three times", {503, 503, 503}, 3, {1, 2}, "status code 503: reply 3"},
      {"429 then 200", {429, 200}, 2, {1}, std::nullopt},
      {"500 then 502 then 200", {500, 502, 200}, 3, {1, 2}, std::nullopt},
      {"401 at once", {401}, 1, {}, "status code 401: reply 1"},
      {"404 at once", {404}, 1, {}, "status code 404: reply 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler runs while the test's thread is blocked in chat(), so the counter is shared
    // between threads.
    std::atomic<std::size_t> seen{0};
    RawHttpServer server([&](const std::string&) {
      const std::size_t n = seen++;
      // at() refuses an attempt beyond those listed, so the list also limits how often the backend
      // may ask.
      const int status = c.statuses.at(n);
      return RawHttpServer::reply(status, status == 200 ? kOpenAiReply : "reply " + std::to_string(n + 1));
    });
    // The fixture's list is shared by all cases, and waits left from the one before would spoil
    // the comparison.
    sleeps.clear();
    auto answer = backend_for(server).chat(judge_request("p"));
    EXPECT_EQ(server.requests().size(), c.requests);
    EXPECT_EQ(sleeps, c.sleeps);
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), (ChatError{"runtime", *c.error}));
    } else {
      EXPECT_TRUE(answer) << answer.error().message;
    }
  }
}

TEST_F(Foundry, AnUnreachableEndpointIsTriedThreeTimes) {
  std::string endpoint;
  {
    // The listener supplies a port number and gives it up at the end of the block, so the backend
    // later finds nobody there.
    quorvel::testing::SilentListener gone;
    endpoint = quorvel::testing::loopback_url(gone.port(), "");
  }
  FoundryBackend backend(endpoint, kKeyMarker, "d", [this](std::chrono::seconds s) { sleeps.push_back(s.count()); });
  auto answer = backend.chat(judge_request("p"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, "runtime");
  EXPECT_EQ(answer.error().message.find(kKeyMarker), std::string::npos);
  // Two waits mean three attempts. No server exists to count requests, so the waits are the
  // evidence.
  EXPECT_EQ(sleeps, (std::vector<long>{1, 2}));
}

TEST_F(Foundry, RepliesOfTheWrongShape) {
  struct Case {
    const char* name;
    bool anthropic;
    std::string body;
    std::string error;  // a prefix of the message
  };
  // Each body comes with status 200, so the error is about its shape alone. A record may be an
  // object or an array of its fields, and a choice has one field: `[]` is therefore too short and
  // `[{"content":"a"},2]` too long. Every Anthropic block needs a `text`, even though only the
  // first is used. An empty list has the right type and gets a message of its own.
  const Case cases[] = {
      {"not JSON", false, "<html>", "invalid model JSON: "},
      {"null content", false, R"({"choices":[{"message":{"content":null}}]})",
       "invalid OpenAI response: invalid type: null, expected a string"},
      {"no choices member", false, R"({"id":"x"})", "invalid OpenAI response: missing field `choices`"},
      {"empty choices", false, R"({"choices":[]})", "OpenAI response had no choices"},
      {"record as a string", false, R"("hello")", "invalid OpenAI response: invalid type: string \"hello\", expected struct OpenAiResponse"},
      {"message as a number", false, R"({"choices":[{"message":5}]})",
       "invalid OpenAI response: invalid type: integer `5`, expected struct OpenAiMessage"},
      {"empty record array", false, R"({"choices":[[]]})",
       "invalid OpenAI response: invalid length 0, expected struct OpenAiChoice with 1 element"},
      {"long record array", false, R"({"choices":[[{"content":"a"},2]]})",
       "invalid OpenAI response: invalid length 2, expected fewer elements in array"},
      {"later block without text", true, R"({"content":[{"text":"a"},{"type":"tool_use"}]})",
       "invalid Anthropic response: missing field `text`"},
      {"empty content", true, R"({"content":[]})", "Anthropic response had no content"},
      {"content not a list", true, R"({"content":"a"})",
       "invalid Anthropic response: invalid type: string \"a\", expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server([&](const std::string&) { return RawHttpServer::reply(200, c.body); });
    auto answer = backend_for(server, c.anthropic ? "claude-x" : "gpt").chat(judge_request("p"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, "runtime");
    EXPECT_TRUE(answer.error().message.starts_with(c.error)) << answer.error().message;
  }

  // The array form of a record reads like the object.
  RawHttpServer arrays([](const std::string&) { return RawHttpServer::reply(200, R"([[[["text"]]]])"); });
  // From the outside in, the four brackets of `[[[["text"]]]]` are the response record, its list
  // of choices, one choice and its message, whose content is "text".
  auto answer = backend_for(arrays).chat(judge_request("p"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->at("choices")[0]["message"]["content"], "text");
}

// The document and the key stay with the endpoint they were meant for.
TEST_F(Foundry, ARedirectToAnotherHostGetsNeitherTheKeyNorTheBody) {
  // This second server would give a good answer, so following the redirect would turn the expected
  // failure into a success.
  RawHttpServer elsewhere([](const std::string&) { return RawHttpServer::reply(200, kOpenAiReply); });
  const std::string target = elsewhere.url("/models/chat/completions", "localhost");
  RawHttpServer endpoint([&](const std::string&) {
    // Status 307 tells a client to repeat the same method and body at the new address, so
    // following it would hand over the document as well.
    return RawHttpServer::reply(307, "", "Location: " + target + "\r\n");
  });
  auto answer = backend_for(endpoint).chat(judge_request("the confidential document"));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().message.find("not following the redirect"), std::string::npos) << answer.error().message;
  EXPECT_EQ(answer.error().message.find(kKeyMarker), std::string::npos);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(Foundry, BuiltFromTheCredentials) {
  set_env("AZURE_FOUNDRY_ENDPOINT", "https://res.services.ai.azure.com/api/projects/p/");
  set_env("AZURE_FOUNDRY_API_KEY", kKeyMarker);
  auto backend = new_foundry_backend("d");
  ASSERT_TRUE(backend);
  // The project path and the trailing slash of the configured endpoint are gone, because the
  // backend adds its own routes to the bare origin.
  EXPECT_EQ((*backend)->endpoint(), "https://res.services.ai.azure.com");

  set_env("AZURE_FOUNDRY_ENDPOINT", std::nullopt);
  set_env("AZURE_FOUNDRY_API_KEY", std::nullopt);
  // Both variables are unset, but the message names the endpoint, so that one is looked up first.
  EXPECT_EQ(new_foundry_backend("d").error(),
            "AZURE_FOUNDRY_ENDPOINT is not set (export it or store it via `quorvel init`)");
}

TEST(FoundryOrigin, SchemeAndAuthorityOnly) {
  struct Case {
    const char* endpoint;
    const char* origin;
  };
  // The text is cut at the first slash after "://", so a port stays, and so does a query that no
  // slash precedes. Without a scheme, or with nothing after it, the input comes back unchanged.
  const Case cases[] = {
      {"https://h.example.com/api/projects/x", "https://h.example.com"},
      {"https://h.example.com/", "https://h.example.com"},
      {"https://h.example.com:8443", "https://h.example.com:8443"},
      {"https://h.example.com?x=1", "https://h.example.com?x=1"},
      {"h.example.com/path/", "h.example.com/path/"},
      {"https://", "https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(foundry_origin(c.endpoint), c.origin);
  }
}

}  // namespace
}  // namespace quorvel::judge
