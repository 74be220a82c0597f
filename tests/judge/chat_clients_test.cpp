// The hosted chat clients against loopback servers: what each sends, how its
// reply comes back, and what its failures say (never the key).
#include "judge/chat_clients.h"

#include <gtest/gtest.h>

#include "judge/judge_client.h"
#include "judge/judge_reply.h"
#include "judge/support/model_env.h"
#include "net/http.h"
#include "net/support/loopback_server.h"

namespace quorvel::judge {
namespace {

using Json = nlohmann::ordered_json;
using testing::kKeyMarker;
using testing::LoopbackServer;

// Plays the hosted services with an in-process server, so what a client sends and what it makes of
// a reply can both be compared with exact text. A handler copies the request into the test's
// locals or returns a canned reply, and the test checks those and the returned answer or error
// once chat() is done. The Anthropic client takes its address from ANTHROPIC_BASE_URL, so tests
// that talk to it set that variable before creating the client. The OpenAI-compatible client gets
// its address as an argument instead.
class ChatClients : public testing::ModelEnv {};

TEST_F(ChatClients, AnthropicSendsTheMessagesApiShapeAndAnswersAsAChatCompletion) {
  LoopbackServer server;
  httplib::Headers headers;
  Json body;
  server.http.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    headers = req.headers;
    body = Json::parse(req.body);
    // The answer is split over two text blocks, `["r",` and `"q"]`. Only joined do they give the
    // valid list `["r","q"]`, so a client that kept just the first block would fail the checks
    // below.
    res.set_content(
        R"({"id":"m1","type":"message","model":"claude-x","content":[{"type":"text","text":"[\"r\","},)"
        R"({"type":"text","text":"\"q\"]"}],"stop_reason":"end_turn"})",
        "application/json");
  });
  server.start();
  set_env("ANTHROPIC_BASE_URL", server.url("/"));  // a trailing slash is tolerated
  auto client = new_provider_client("anthropic", {{"model", "claude-x"}, {"api_key", kKeyMarker}});
  ASSERT_TRUE(client) << client.error().message;

  Json request = judge_request("Judge this.");
  // The Messages API has no system role inside `messages`, so this entry must leave the list and
  // arrive as the top-level `system` field.
  request["messages"].insert(request["messages"].begin(), Json{{"role", "system"}, {"content", "Be strict."}});
  auto answer = (*client)->chat(request);
  ASSERT_TRUE(answer) << answer.error().message;
  // An ordered_json dump keeps member order, so this checks order as well as values. The service's
  // id is left out, and `end_turn` becomes `stop`.
  EXPECT_EQ(answer->dump(),
            R"({"object":"chat.completion","model":"claude-x","choices":[{"index":0,"message":{"role":"assistant",)"
            R"("content":"[\"r\",\"q\"]"},"finish_reason":"stop"}]})");
  EXPECT_EQ(extract_chat_text(*answer), "[\"r\",\"q\"]");

  // The client adds max_tokens itself, because the Messages API requires it and the request does
  // not carry it.
  EXPECT_EQ(body.dump(),
            R"({"model":"claude-x","system":"Be strict.","messages":[{"role":"user","content":"Judge this."}],)"
            R"("max_tokens":4096,"temperature":0})");
  // A missing header reads as an empty string, which is how the last check below shows that no
  // Authorization header went out.
  auto header = [&](const char* name) {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  };
  EXPECT_EQ(header("x-api-key"), kKeyMarker);
  EXPECT_EQ(header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("Authorization"), "");
}

TEST_F(ChatClients, OpenAiCompatibleSendsTheRequestWithTheModelFirst) {
  LoopbackServer server;
  std::string authorization;
  std::string body;
  server.http.Post("/base/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    authorization = req.get_header_value("Authorization");
    body = req.body;
    res.set_content(R"({"id":"c","choices":[{"index":0,"message":{"role":"assistant","content":"[]"}}]})",
                    "application/json");
  });
  server.start();
  auto client = new_openai_compatible_client(kKeyMarker, server.url("/base"), "m1");
  auto answer = client->chat(judge_request("p"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(extract_chat_text(*answer), "[]");
  EXPECT_EQ(authorization, std::string("Bearer ") + kKeyMarker);
  // The body is compared as raw text, not parsed, so the model has to come before the members the
  // request already had.
  EXPECT_EQ(body, R"({"model":"m1","messages":[{"role":"user","content":"p"}],"temperature":0})");
}

TEST_F(ChatClients, FailuresSayWhatHappenedWithoutTheKey) {
  LoopbackServer server;
  server.http.Post("/e/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content("{\"error\":\"bad key\"}\n\x1b[31m" + std::string(300, 'x'), "application/json");
  });
  server.http.Post("/j/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>oops</html>", "text/html");
  });
  server.http.Post("/a/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[1]", "application/json");
  });
  server.http.Post("/n/v1/messages", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"type":"error"})", "application/json");
  });
  server.start();
  // Error messages are expected to name only the origin, without the path that was called.
  const std::string origin = net::url_origin(server.url());
  std::string gone;
  {
    quorvel::testing::SilentListener closed;  // nothing listens there once it is gone
    gone = quorvel::testing::loopback_url(closed.port(), "");
  }

  auto openai = [&](const std::string& base) { return new_openai_compatible_client(kKeyMarker, base, "m"); };
  set_env("ANTHROPIC_BASE_URL", server.url("/n"));
  auto anthropic = new_provider_client("anthropic", {{"model", "m"}, {"api_key", kKeyMarker}});
  ASSERT_TRUE(anthropic);

  struct Case {
    const char* name;
    // The table does not own its clients, so the smart pointers behind them have to live until the
    // loop is over.
    ChatBackend* client;
    Json request;
    ChatError error;
  };
  auto e = openai(server.url("/e"));
  auto j = openai(server.url("/j"));
  auto a = openai(server.url("/a"));
  // The first case shows how a reply is quoted: the newline and the escape byte each become a
  // space, and the text is cut at 200 characters. The JSON takes 19, the two spaces 2, `[31m` 4,
  // which leaves room for 175 of the 300 x's before the ellipsis. The last case would get a
  // `reply` error if its request were sent, so `validation` shows that the messages are checked
  // first.
  const Case cases[] = {
      {"error status", e.get(), judge_request("p"),
       {"http", "HTTP status 401 from " + origin + ": {\"error\":\"bad key\"}  [31m" + std::string(175, 'x') +
                    "\u2026"}},
      {"not JSON", j.get(), judge_request("p"), {"reply", "the reply from " + origin + " is not JSON: <html>oops</html>"}},
      {"not an object", a.get(), judge_request("p"), {"reply", "the chat reply is not a JSON object"}},
      {"anthropic without content", anthropic->get(), judge_request("p"),
       {"reply", "the Anthropic reply has no content list"}},
      {"anthropic without messages", anthropic->get(), Json::object(),
       {"validation", "chat request must carry a non-empty `messages` array"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.client->chat(c.request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }

  auto unreachable = openai(gone);
  auto failed = unreachable->chat(judge_request("p"));
  ASSERT_FALSE(failed);
  // Only the kind and the absence of the key are checked here, not the full wording.
  EXPECT_EQ(failed.error().kind, "transport");
  EXPECT_EQ(failed.error().message.find(kKeyMarker), std::string::npos);
}

TEST_F(ChatClients, ProviderConfigurationIsChecked) {
  // The configuration is complete in this first call, so only the provider name can be the reason
  // for the error. The other two show that a missing member and one of the wrong type get the same
  // message.
  EXPECT_EQ(new_provider_client("openai", {{"model", "m"}, {"api_key", "k"}}).error().message,
            "unknown chat provider \"openai\"");
  EXPECT_EQ(new_provider_client("anthropic", {{"model", "m"}}).error().message,
            "the client configuration needs a string \"api_key\"");
  EXPECT_EQ(new_provider_client("anthropic", {{"model", 1}, {"api_key", "k"}}).error().message,
            "the client configuration needs a string \"model\"");
}

}  // namespace
}  // namespace quorvel::judge
