/*
 * Checks the question helpers that the setup conversation is built from, and the parsers for typed
 * values. The ask functions read from a scripted conversation until an answer is acceptable or
 * input ends, and the tests compare the complete text written, so a change in wording or spacing
 * shows up here. parse_floor and resolve_ai_choice work on plain strings and need no conversation.
 */
#include "setup/prompts.h"

#include <gtest/gtest.h>

#include "setup/ai_choice.h"
#include "setup/support/scripted_conversation.h"

namespace quorvel::setup {
namespace {

using testing::ScriptedConversation;

const std::vector<std::string_view> kFive = {"a", "b", "c", "d", "e"};

TEST(AskChoice, TakesAnItemNumberOrTheDefault) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::size_t chosen;
    // Counts the refused answers, from which the expected transcript is built.
    int reasks;
  };
  // Answers count from 1 and results from 0, so "  5 " gives 4 and "+2" gives 1. A number too
  // large to hold is refused like a word instead of wrapping round.
  const Case cases[] = {
      {"end of input", {}, 2, 0},
      {"empty answer", {""}, 2, 0},
      {"plain number, padded", {"  5 "}, 4, 0},
      {"one leading plus", {"+2"}, 1, 0},
      {"out of range, zero, negative, word, then a number", {"7", "0", "-1", "x", "1"}, 0, 4},
      {"two pluses and overflow", {"++2", "99999999999999999999999", "3"}, 2, 2},
      {"refusals then end of input", {"6"}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConversation io(c.answers);
    // The default is an index, so 2 is shown to the user as "Choice [3]".
    auto chosen = ask_choice(io, "Which?", kFive, 2);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, c.chosen);
    std::string expected = "Which?\n  1) a\n  2) b\n  3) c\n  4) d\n  5) e\n";
    for (int i = 0; i < c.reasks; ++i) expected += "Choice [3]: Please enter a number 1-5.\n";
    expected += "Choice [3]: ";
    // When the refusals have used up the whole script, the last prompt met end of input, which
    // adds a newline. For {"6"} that is one answer and one refusal.
    if (c.answers.size() == static_cast<std::size_t>(c.reasks)) expected += "\n";  // end of input
    EXPECT_EQ(io.written, expected);
  }
}

TEST(AskYesNo, ReadsYesAndNoInAnyCase) {
  struct Case {
    std::vector<std::string> answers;
    bool fallback;
    bool expected;
    const char* written;
  };
  // The capital letter in the hint marks the fallback, which an empty answer or end of input
  // selects.
  const Case cases[] = {
      {{}, true, true, "Go? [Y/n]: \n"},
      {{""}, false, false, "Go? [y/N]: "},
      {{"YES"}, false, true, "Go? [y/N]: "},
      {{"maybe", "No"}, true, false, "Go? [Y/n]: Please answer y or n.\nGo? [Y/n]: "},
      {{" y "}, false, true, "Go? [y/N]: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ScriptedConversation io(c.answers);
    auto answer = ask_yes_no(io, "Go?", c.fallback);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.expected);
    EXPECT_EQ(io.written, c.written);
  }
}

TEST(AskText, DefaultsAndOptionalAnswers) {
  ScriptedConversation io({"", "  gpt-4o  ", "", "https://e"});
  // These calls share one script, so their order decides which answer each gets. The fifth finds
  // it empty and falls back to the default.
  EXPECT_EQ(*ask_text(io, "Model", "m"), "m");
  EXPECT_EQ(*ask_text(io, "Model", "m"), "gpt-4o");
  EXPECT_EQ(*ask_optional_text(io, "Endpoint"), std::nullopt);
  EXPECT_EQ(*ask_optional_text(io, "Endpoint"), "https://e");
  EXPECT_EQ(*ask_text(io, "Model", "m"), "m");  // end of input
  EXPECT_EQ(io.written, "Model [m]: Model [m]: Endpoint: Endpoint: Model [m]: \n");
  EXPECT_EQ(io.secret_reads, (std::vector<bool>{false, false, false, false, false}));
}

TEST(AskApiKey, KeysAreReadAsSecretsAndNeverWritten) {
  ScriptedConversation typed({" sk-secret-123456 "});
  auto pair = ask_api_key(typed, "Anthropic API key", "ANTHROPIC_API_KEY");
  ASSERT_TRUE(pair);
  // The spaces typed around the key are trimmed before it is paired with its variable name.
  EXPECT_EQ(*pair, (CredentialPairs{{"ANTHROPIC_API_KEY", "sk-secret-123456"}}));
  EXPECT_EQ(typed.written, "Anthropic API key (Enter to skip and use $ANTHROPIC_API_KEY): ");
  EXPECT_EQ(typed.secret_reads, std::vector<bool>{true});

  ScriptedConversation skipped({""});
  auto none = ask_api_key(skipped, "OpenAI API key", "OPENAI_API_KEY");
  ASSERT_TRUE(none);
  // Skipping is a success with an empty list, so callers can tell it from a failed read.
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(skipped.written,
            "OpenAI API key (Enter to skip and use $OPENAI_API_KEY):   No key stored; quorvel reads "
            "$OPENAI_API_KEY at run time.\n");
}

TEST(ParseFloor, AcceptsDecimalsFromZeroToOne) {
  // The whole text must be a number, so "0.5 " with its trailing space is refused; parse_floor
  // does no trimming. One leading plus is allowed, and "-0" passes because negative zero equals
  // zero.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"0.6", 0.6}, {"1", 1.0}, {"0", 0.0},        {"1e-1", 0.1},         {"+0.5", 0.5},
      {".25", 0.25}, {"-0", -0.0}, {"1.5", std::nullopt}, {"-0.1", std::nullopt}, {"nan", std::nullopt},
      {"NaN", std::nullopt}, {"inf", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
      {"0.5 ", std::nullopt}, {"++1", std::nullopt}, {"+-1", std::nullopt}, {"0x1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_floor(text), expected);
  }
  // Gives the fewest digits that identify the value, so 1.0 loses its fraction.
  EXPECT_EQ(shortest_decimal(0.6), "0.6");
  EXPECT_EQ(shortest_decimal(1.0), "1");
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
}

TEST(ResolveAiChoice, ShortNamesSpecsAndErrors) {
  const std::pair<const char*, const char*> resolved[] = {
      {"local", "local"},
      {"qwen", "local"},
      {"gemma", "local:google/gemma-4-E4B-it"},
      {"local:org/repo#f.gguf", "local:org/repo#f.gguf"},
      {"anthropic:claude-x", "anthropic:claude-x"},
      {"foundry:dep", "foundry:dep"},
      {"openai:http://h/v1#m", "openai:http://h/v1#m"},
  };
  for (const auto& [value, spec] : resolved) {
    SCOPED_TRACE(value);
    auto choice = resolve_ai_choice(value);
    ASSERT_TRUE(choice);
    // The whole struct is compared: a short name such as "qwen" sets the spec but brings no
    // credentials and no acknowledgement of the local model.
    EXPECT_EQ(*choice, AiChoice{.spec = spec});
  }
  EXPECT_EQ(resolve_ai_choice("openai:gpt-4o").error().message,
            "--ai \"openai:gpt-4o\": openai specs are \"openai:<base-url>#<model>\"");
  // The refused value is quoted with its newline and quote mark escaped, which keeps the message
  // on one line.
  EXPECT_EQ(resolve_ai_choice("Qwen\n\"").error().message,
            "--ai \"Qwen\\n\\\"\": use qwen, gemma, or a model spec (anthropic:<model>, "
            "openai:<base-url>#<model>, foundry:<deployment>, local:<hf-repo>[#<gguf>])");
}

}  // namespace
}  // namespace quorvel::setup
