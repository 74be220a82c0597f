/*
 * Loads tiny generated GGUF files with load_gguf_model() and checks what chat() returns: the same
 * reply on each run, the finish reason, free role names, and errors for a prompt that is too long
 * or a file that is no model. Each test writes its own file with write_model(), whose options can
 * push the model towards one token, so replies can be compared exactly although the weights are
 * random.
 */
#include "judge/local_engine.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/unicode.h"
#include "local_models/tiny_model.h"

namespace quorvel::judge {
namespace {

// All models land in the shared temporary folder, so each caller needs its own name; a repeated
// name would overwrite the earlier file.
std::filesystem::path write_model(const std::string& name, const testing::TinyModelOptions& options = {}) {
  auto path = std::filesystem::path(::testing::TempDir()) / name;
  testing::write_tiny_gguf(path, options);
  return path;
}

const std::vector<LocalMessage> kMessages = {{"system", "You judge prose."}, {"user", "Is this sentence fine?"}};

TEST(LocalEngineTest, SameModelAndMessagesGiveTheSameReplyAcrossLoads) {
  auto path = write_model("engine-same.gguf");
  auto first = load_gguf_model(path);
  ASSERT_TRUE(first) << first.error();
  auto reply = (*first)->chat(kMessages, 64);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(core::is_valid_utf8(reply->content));
  EXPECT_TRUE(reply->finish_reason == "stop" || reply->finish_reason == "length") << reply->finish_reason;

  auto again = (*first)->chat(kMessages, 64);  // the reused context starts empty
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *reply);

  auto second = load_gguf_model(path);
  ASSERT_TRUE(second) << second.error();
  auto other = (*second)->chat(kMessages, 64);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(*other, *reply);
}

// The biases decide the first token and each one after it. A large end_bias picks the end token at
// once, so the reply is empty and "stop". A forced 'a' never ends by itself, so a cap of 7 gives
// seven letters and "length". A forced 0xE2 starts a three-byte character that is never completed:
// two such bytes come out as two U+FFFD, EF BF BD each.
TEST(LocalEngineTest, FinishReasonFollowsTheEndTokenOrTheCap) {
  struct Case {
    const char* name;
    testing::TinyModelOptions options;
    int max_tokens;
    LocalReply expected;
  };
  const Case cases[] = {
      {.name = "end token first", .options = {.end_bias = 1000.0f}, .max_tokens = 16,
       .expected = {.content = "", .finish_reason = "stop"}},
      {.name = "one byte to the cap", .options = {.forced_byte = 'a'}, .max_tokens = 7,
       .expected = {.content = "aaaaaaa", .finish_reason = "length"}},
      {.name = "a cut multi-byte character", .options = {.forced_byte = 0xE2}, .max_tokens = 2,
       .expected = {.content = "\xEF\xBF\xBD\xEF\xBF\xBD", .finish_reason = "length"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = load_gguf_model(write_model(std::string("engine-") + c.name + ".gguf", c.options));
    ASSERT_TRUE(model) << model.error();
    auto reply = (*model)->chat(kMessages, c.max_tokens);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.expected);
  }
}

TEST(LocalEngineTest, AnyRoleTextReachesTheTemplate) {
  auto model = load_gguf_model(write_model("engine-roles.gguf", {.forced_byte = 'x'}));
  ASSERT_TRUE(model) << model.error();
  for (const char* role : {"user", "User", "", "reviewer"}) {
    SCOPED_TRACE(role);
    // Three forced bytes show that generation really ran for this role, not merely that no error
    // came back.
    auto reply = (*model)->chat({{role, "text"}}, 3);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->content, "xxx");
  }
}

TEST(LocalEngineTest, APromptLongerThanTheModelsContextFails) {
  auto model = load_gguf_model(write_model("engine-long.gguf"));
  ASSERT_TRUE(model) << model.error();
  // One token per byte: the template's own tokens come on top of these 9000.
  auto reply = (*model)->chat({{"user", std::string(9000, 'q')}}, 16);
  ASSERT_FALSE(reply);
  // The prefix leaves the last two digits of the count open: 9000 bytes plus up to 99 template
  // tokens still match, so small template changes do not break the test.
  EXPECT_TRUE(reply.error().starts_with("the prompt is 90")) << reply.error();
  EXPECT_TRUE(reply.error().ends_with("more than the model's context of 8192 tokens")) << reply.error();
}

TEST(LocalEngineTest, AFileThatIsNoModelFailsWithTheEnginesReason) {
  auto path = std::filesystem::path(::testing::TempDir()) / "engine-broken.gguf";
  // The text starts with the GGUF magic, so the four magic bytes alone are not enough to reject
  // it; what follows is no valid header.
  std::ofstream(path) << "GGUF but not really";
  auto model = load_gguf_model(path);
  ASSERT_FALSE(model);
  EXPECT_FALSE(model.error().empty());
}

}  // namespace
}  // namespace quorvel::judge
