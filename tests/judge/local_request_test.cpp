/*
 * Checks how local_chat_messages turns a parsed chat request into role and text pairs, and what it
 * refuses. Both tests run a table of raw JSON: the first compares the resulting messages, the
 * second the whole ChatError, kind and wording. Together they fix the line between content that is
 * empty text, which passes, and content that is no text, which fails.
 */
#include "judge/local_request.h"

#include <gtest/gtest.h>

namespace quorvel::judge {
namespace {

using nlohmann::ordered_json;

TEST(LocalRequestTest, MessagesAreReducedToRoleAndText) {
  struct Case {
    const char* name;
    const char* request;
    std::vector<LocalMessage> expected;
  };
  // Parts are joined with nothing between them: an object gives its string `text`, a bare string
  // gives itself, an image or a numeric `text` gives nothing, hence "xy". A parts array without
  // text still yields an empty message.
  const Case cases[] = {
      {.name = "messages",
       .request = R"({"messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"temperature":0})",
       .expected = {{"system", "s"}, {"user", "u"}}},
      {.name = "chat_prompt", .request = R"({"chat_prompt":[{"role":"user","content":"a"}]})",
       .expected = {{"user", "a"}}},
      {.name = "chatPrompt", .request = R"({"chatPrompt":[{"role":"tool","content":"b"}]})",
       .expected = {{"tool", "b"}}},
      {.name = "role missing or not a string",
       .request = R"({"messages":[{"content":"x"},{"role":7,"content":"y"}]})",
       .expected = {{"user", "x"}, {"user", "y"}}},
      {.name = "roles kept as written", .request = R"({"messages":[{"role":"User","content":"x"},{"role":"","content":""}]})",
       .expected = {{"User", "x"}, {"", ""}}},
      {.name = "content parts joined",
       .request = R"({"messages":[{"content":[{"text":"x"},"y",{"type":"image"},{"text":3}]}]})",
       .expected = {{"user", "xy"}}},
      {.name = "parts without text", .request = R"({"messages":[{"content":[{"type":"image"}]}]})",
       .expected = {{"user", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto messages = local_chat_messages(ordered_json::parse(c.request));
    ASSERT_TRUE(messages) << messages.error().message;
    EXPECT_EQ(*messages, c.expected);
  }
}

TEST(LocalRequestTest, RequestsWithoutUsableMessagesAreValidationErrors) {
  const std::string no_array = "chat request must carry a `messages` array of {role, content}";
  struct Case {
    const char* request;
    std::string message;
  };
  // A `messages` key that is present decides the outcome even when null: the usable `chat_prompt`
  // beside it is not tried. Indexes count from zero, and one bad entry fails the whole request, as
  // in messages[2].
  const Case cases[] = {
      {R"({})", no_array},
      {R"([])", no_array},
      {R"({"messages":null,"chat_prompt":[{"content":"x"}]})", no_array},
      {R"({"messages":{"role":"user"}})", no_array},
      {R"({"chatPrompt":"text"})", no_array},
      {R"({"messages":[]})", "chat request `messages` is empty"},
      {R"({"messages":[{"content":"a"},{"content":"b"},{"content":5}]})", "messages[2] has no textual `content`"},
      {R"({"messages":[{"role":"user"}]})", "messages[0] has no textual `content`"},
      {R"({"messages":["just text"]})", "messages[0] has no textual `content`"},
      {R"({"messages":[{"content":null}]})", "messages[0] has no textual `content`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto messages = local_chat_messages(ordered_json::parse(c.request));
    ASSERT_FALSE(messages);
    EXPECT_EQ(messages.error(), (ChatError{"validation", c.message}));
  }
}

}  // namespace
}  // namespace quorvel::judge
