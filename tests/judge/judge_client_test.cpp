// The judge client over a scripted backend: the one request per chunk, and
// how each kind of answer becomes findings or a judge error.
#include "judge/judge_client.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::judge {
namespace {

using Json = nlohmann::ordered_json;

// Plays the model: it gives the same scripted answer to any request and logs the request's JSON
// text. The client takes ownership of the backend, so the log belongs to the test, which must keep
// the vector alive for as long as the client may chat.
class ScriptedBackend final : public ChatBackend {
 public:
  explicit ScriptedBackend(core::Result<Json, ChatError> answer, std::vector<std::string>* requests)
      : answer_(std::move(answer)), requests_(requests) {}
  core::Result<Json, ChatError> chat(const Json& request) override {
    requests_->push_back(request.dump());
    return answer_;
  }

 private:
  core::Result<Json, ChatError> answer_;
  std::vector<std::string>* requests_;
};

TEST(JudgeClient, SendsOneRequestPerChunkAndReadsTheAnswer) {
  struct Case {
    const char* name;
    core::Result<Json, ChatError> answer;
    core::Result<core::JudgeAnswer, core::JudgeError> findings;
  };
  // With the ten characters of {"other":" in front, the 300-character cut leaves 290 of these 400,
  // followed by an ellipsis.
  const std::string long_text(400, 'y');
  // In the first row core/b is dropped because its explanation says "No violation.", and core/a,
  // which gives no confidence, gets 0.5.
  const Case cases[] = {
      {"findings, negated ones dropped",
       Json::parse(R"({"choices":[{"message":{"content":"[[\"core/a\",\"q\",\"Bad.\"],[\"core/b\",\"q\",\"No violation.\"]]"}}]})"),
       core::JudgeAnswer{{.rule = "core/a", .quote = "q", .explanation = "Bad.", .confidence = 0.5F}}},
      {"backend failure", core::fail(ChatError{"http", "HTTP status 500 from x: down"}),
       core::fail(core::JudgeError{core::JudgeErrorKind::Backend, "HTTP status 500 from x: down"})},
      {"no reply text", Json::parse(R"({"choices":[{"message":{"content":null}}]})"),
       core::fail(core::JudgeError{core::JudgeErrorKind::BadReply,
                                   R"(no textual content in chat response: {"choices":[{"message":{"content":null}}]})"})},
      {"long answer without text", Json{{"other", long_text}},
       core::fail(core::JudgeError{core::JudgeErrorKind::BadReply,
                                   "no textual content in chat response: " +
                                       ("{\"other\":\"" + long_text).substr(0, 300) + "\u2026"})},
      {"unreadable reply", Json::parse(R"({"choices":[{"message":{"content":"I cannot help."}}]})"),
       core::fail(core::JudgeError{core::JudgeErrorKind::BadReply, "I cannot help."})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> requests;
    JudgeClient client("anthropic:m", std::make_unique<ScriptedBackend>(c.answer, &requests));
    EXPECT_EQ(client.model_id(), "anthropic:m");
    auto findings = client.judge_chunk({.text = "t", .prompt = "Judge \"this\".\n"});
    EXPECT_EQ(findings.ok(), c.findings.ok());
    // When one side succeeded and the other failed, the check above has already reported it, and
    // there is no matching pair of values or errors to compare.
    if (findings && c.findings) {
      EXPECT_EQ(*findings, *c.findings);
    } else if (!findings && !c.findings) {
      EXPECT_EQ(findings.error(), c.findings.error());
    }
    // Comparing the whole list proves that a failed answer is not retried. The prompt goes out
    // unchanged as the single user message, and the chunk's own text is not sent beside it.
    EXPECT_EQ(requests, std::vector<std::string>{
                            R"({"messages":[{"role":"user","content":"Judge \"this\".\n"}],"temperature":0})"});
  }
}

// judge_chunk drops negated findings, while judge_chat hands them back in a list of their own. The
// answer here uses the "results" shape instead of "choices".
TEST(JudgeClient, JudgeChatKeepsTheNegatedFindingsApart) {
  std::vector<std::string> requests;
  JudgeClient client("m", std::make_unique<ScriptedBackend>(
                              Json::parse(R"({"results":[{"content":"[[\"r\",\"q\",\"Does not violate.\"]]"}]})"),
                              &requests));
  auto split = client.judge_chat({.prompt = "p"});
  ASSERT_TRUE(split);
  EXPECT_TRUE(split->kept.empty());
  ASSERT_EQ(split->negated.size(), 1U);
  EXPECT_EQ(split->negated[0].explanation, "Does not violate.");
}

}  // namespace
}  // namespace quorvel::judge
