/*
 * Drives the setup wizard's state machine directly, with no terminal and no files written. A
 * wizard is built from a JSON seed, key and paste events go in through wizard_handle_event, and
 * the tests read back the step, the input, the transcript and the collected answers. Each accepted
 * answer appends to the transcript and opens the next question, so the order of key presses in a
 * test has to match the order of the steps. The returned reaction tells the caller whether to go
 * on, finish, skip, close or cancel.
 */
#include "setup/wizard_flow.h"

#include <gtest/gtest.h>

#include "core/unicode.h"
#include "setup/ai_choice.h"

namespace quorvel::setup {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Builds a wizard for `init` (or the first bare start) over a seed given as JSON.
SetupWizard wizard_for(const char* seed_json, bool first_run = false, std::optional<AiChoice> preset = std::nullopt,
                       bool legacy = false) {
  InitSeed seed{.legacy_path = "/nowhere/quorvel.config.json", .seed = Json::parse(seed_json)};
  // An empty object is enough to mark an older configuration as present, which adds the question
  // about removing it.
  if (legacy) seed.legacy = Json::object();
  return wizard_seed_from_config("/nowhere", std::move(seed), std::move(preset), false, first_run, std::nullopt);
}

WizardReaction press(SetupWizard& wizard, KeyCode code) { return wizard_handle_event(wizard, KeyEvent{code}); }
WizardReaction enter(SetupWizard& wizard) { return press(wizard, KeyCode::Enter); }
void down(SetupWizard& wizard, int times) {
  for (int i = 0; i < times; ++i) press(wizard, KeyCode::Down);
}
void type(SetupWizard& wizard, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const core::DecodedChar c = core::decode_utf8(text, i);
    wizard_handle_event(wizard, KeyEvent{KeyCode::Char, c.code_point});
    i += c.length;
  }
}
// Types `text` and presses Enter.
WizardReaction answer(SetupWizard& wizard, std::string_view text) {
  type(wizard, text);
  return enter(wizard);
}

// The text of every span of the entry.
std::string text_of(const term::TranscriptLine& entry) {
  std::string out;
  for (const term::Span& span : entry.line.spans) out += span.text;
  return out;
}
// The newest entry is the question now being asked. Tests that look three entries from the end
// reach back past it to the last line left by the previous answer.
std::string last_entry(const SetupWizard& wizard) { return text_of(wizard.transcript.back()); }
// std::get throws when the step has another kind of input, so this and fallback() also check that
// the wizard is on a choice or a text step respectively.
std::size_t selected(const SetupWizard& wizard) { return std::get<Choices>(wizard.input).selected; }
std::string fallback(const SetupWizard& wizard) { return std::get<TextField>(wizard.input).fallback; }

TEST(WizardSeed, FirstStepAndPreselectionsFollowTheSeedAndTheEntry) {
  EXPECT_EQ(wizard_for("{}", true).step, WizardStep::Welcome);
  SetupWizard init = wizard_for("{}");
  EXPECT_EQ(init.step, WizardStep::Provider);
  EXPECT_EQ(selected(init), 0U);
  EXPECT_EQ(last_entry(init), "\u25c6 Which AI model should quorvel use? It powers the tier-3 judge and future AI features. Hosted providers are recommended.");

  // A preset model skips the provider question, leaves a note as the first transcript entry and
  // starts at the judge, where No is preselected unless the seed enables it.
  SetupWizard preset = wizard_for("{}", false, AiChoice{.spec = "local"});
  EXPECT_EQ(preset.step, WizardStep::Judge);
  EXPECT_EQ(text_of(preset.transcript[0]), "  AI model: local (from --ai).");
  EXPECT_EQ(selected(preset), 1U);  // No

  SetupWizard seeded = wizard_for(R"({"judge": {"enabled": true, "floor": 1}, "markdown": true})", false,
                                  AiChoice{.spec = "anthropic:m"});
  EXPECT_EQ(selected(seeded), 0U);  // Yes
  enter(seeded);
  EXPECT_EQ(seeded.step, WizardStep::JudgeFloor);
  EXPECT_EQ(fallback(seeded), "1");
  EXPECT_EQ(last_entry(seeded), "\u25c6 Judge confidence floor (findings below it are dropped, 0-1) [1]");
  // Enter on an empty line takes the fallback. The seeded 1 is shown without decimals and stored
  // as an override because it differs from the built-in 0.6.
  enter(seeded);
  EXPECT_EQ(seeded.floor_override, 1.0);
  EXPECT_EQ(selected(seeded), 0U);  // Markdown yes
}

TEST(WizardSeed, DefaultsComeFromTheSeededSpecification) {
  struct Case {
    const char* seed;
    std::size_t provider;
    std::vector<const char*> defaults;  // of the path's text steps, in order, Enter taking each
    const char* spec;
  };
  const Case cases[] = {
      {"{}", 0, {"claude-haiku-4-5-20251001", ""}, "anthropic:claude-haiku-4-5-20251001"},
      {R"({"ai": {"model": ""}, "judge": {"model": "foundry:x"}})", 0, {"claude-haiku-4-5-20251001", ""},
       "anthropic:claude-haiku-4-5-20251001"},
      {R"({"judge": {"model": "foundry:dep"}})", 2, {"dep", "", ""}, "foundry:dep"},
      {R"({"ai": {"model": "openai:https://api.openai.com/v1#gpt-4o"}})", 1, {"gpt-4o", ""},
       "openai:https://api.openai.com/v1#gpt-4o"},
      {R"({"ai": {"model": "openai:http://h/v1#a#b"}})", 3, {"http://h/v1#a", "b"}, "openai:http://h/v1#a#b"},
      {R"({"ai": {"model": "openai:#"}})", 3, {"", "llama3.2"}, "openai:#llama3.2"},
      {R"({"ai": {"model": "anthropic:"}})", 0, {"claude-haiku-4-5-20251001", ""},
       "anthropic:claude-haiku-4-5-20251001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    SetupWizard wizard = wizard_for(c.seed);
    EXPECT_EQ(selected(wizard), c.provider);
    enter(wizard);
    for (const char* expected : c.defaults) {
      EXPECT_EQ(fallback(wizard), expected);
      enter(wizard);
    }
    // Reaching the judge exactly here proves that the listed defaults cover the path's text steps,
    // with none left over.
    EXPECT_EQ(wizard.step, WizardStep::Judge);
    ASSERT_TRUE(wizard.ai_choice);
    EXPECT_EQ(wizard.ai_choice->spec, c.spec);
    // An empty answer at a key step stores nothing, so accepting the defaults yields no
    // credentials.
    EXPECT_TRUE(wizard.ai_choice->credentials.empty());
  }
}

TEST(WizardLocalPath, ModelsRepositoriesAndAcknowledgement) {
  // A Gemma repository in capitals preselects Yes and Gemma and is the default.
  SetupWizard gemma = wizard_for(R"({"ai": {"model": "local:Org/Gemma-X"}})");
  // The local provider is the last of the five choices, at index 4.
  EXPECT_EQ(selected(gemma), 4U);
  enter(gemma);
  EXPECT_EQ(text_of(gemma.transcript[gemma.transcript.size() - 3]), "      (docs/eval-corpus.md)");
  EXPECT_EQ(selected(gemma), 0U);
  enter(gemma);
  EXPECT_EQ(selected(gemma), 1U);
  enter(gemma);
  // The match on gemma ignores case, but the repository is offered with its capitals as seeded.
  EXPECT_EQ(fallback(gemma), "Org/Gemma-X");
  answer(gemma, "someone/gemma-2b-GGUF");
  // The GGUF repository is accepted as typed; the wizard adds a note and does not block the
  // answer.
  EXPECT_EQ(gemma.ai_choice, local_ai_answer("local:someone/gemma-2b-GGUF"));
  EXPECT_EQ(text_of(gemma.transcript[gemma.transcript.size() - 3]),
            "  Note: gemma GGUFs are not runnable by the bundled runtime \u2014 use the safetensors repo (e.g. "
            "google/gemma-4-E4B-it), which runs 4-bit-quantized in-process. The repo stays editable in "
            ".quorvel/config.json.");

  // Picking Qwen instead offers the Qwen repository; typed exactly it is the bare spec.
  SetupWizard qwen = wizard_for(R"({"ai": {"model": "local:Org/Gemma-X"}})");
  enter(qwen);
  enter(qwen);
  // Gemma is at index 1, so one Up moves to Qwen at 0, and the offered repository follows the
  // model picked instead of the seed.
  press(qwen, KeyCode::Up);
  enter(qwen);
  EXPECT_EQ(fallback(qwen), "Qwen/Qwen2.5-1.5B-Instruct-GGUF");
  answer(qwen, "Qwen/Qwen2.5-1.5B-Instruct-GGUF");
  EXPECT_EQ(qwen.ai_choice, local_ai_answer("local"));

  SetupWizard lower = wizard_for("{}");
  down(lower, 4);
  enter(lower);
  EXPECT_EQ(selected(lower), 1U);  // No without an acknowledgement
  press(lower, KeyCode::Up);
  enter(lower);
  enter(lower);
  // Shortening to the bare "local" needs an exact match. In lower case the same name is kept in
  // full, although the search for gemma ignores case.
  answer(lower, "qwen/qwen2.5-1.5b-instruct-gguf");
  EXPECT_EQ(lower.ai_choice, local_ai_answer("local:qwen/qwen2.5-1.5b-instruct-gguf"));

  // Declining goes on with the Anthropic questions.
  SetupWizard declined = wizard_for("{}");
  down(declined, 4);
  enter(declined);
  // Enter takes the preselected No, and the wizard continues on the hosted path instead of
  // returning to the provider list.
  enter(declined);
  EXPECT_EQ(declined.step, WizardStep::AnthropicModel);
  EXPECT_EQ(text_of(declined.transcript[declined.transcript.size() - 3]),
            "  Using the recommended hosted provider instead.");
}

TEST(WizardSecrets, KeysAreMaskedAndCappedEndpointsEchoPlain) {
  struct Case {
    const char* key;
    const char* echo;
  };
  // The echo has one bullet per character: 16 for the first key, 3 for the second. A key of
  // nothing but spaces is trimmed to empty, so it counts as no key and the transcript names the
  // variable read at run time.
  const Case cases[] = {
      {"sk-secret-123456", "  \u203a \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"abc", "  \u203a \u2022\u2022\u2022"},
      {"  ", "  No key stored; quorvel reads $ANTHROPIC_API_KEY at run time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SetupWizard wizard = wizard_for("{}");
    enter(wizard);
    enter(wizard);
    answer(wizard, c.key);
    const std::string key(core::trim_white_space(c.key));
    EXPECT_EQ(text_of(wizard.transcript[wizard.transcript.size() - 3]), c.echo);
    const CredentialPairs expected = key.empty() ? CredentialPairs{} : CredentialPairs{{"ANTHROPIC_API_KEY", key}};
    EXPECT_EQ(wizard.ai_choice->credentials, expected);
    // The whole transcript is searched, not just the echo, so a key repeated in a later note would
    // be caught as well.
    for (const auto& entry : wizard.transcript) EXPECT_EQ(text_of(entry).find("sk-secret"), std::string::npos);
  }
  SetupWizard long_key = wizard_for("{}");
  enter(long_key);
  enter(long_key);
  answer(long_key, std::string(40, 'k'));
  std::string dots;
  // The echo stops at 24 bullets, so a 40-character key does not reveal its length.
  for (int i = 0; i < 24; ++i) dots += "\u2022";
  EXPECT_EQ(text_of(long_key.transcript[long_key.transcript.size() - 3]), "  \u203a " + dots);

  SetupWizard foundry = wizard_for("{}");
  down(foundry, 2);
  enter(foundry);
  answer(foundry, "dep");
  // The endpoint is masked while it is typed, yet its echo in the transcript is plain, with the
  // surrounding spaces trimmed.
  EXPECT_TRUE(std::get<TextField>(foundry.input).masked);
  answer(foundry, " https://r.services.ai.azure.com ");
  EXPECT_EQ(text_of(foundry.transcript[foundry.transcript.size() - 3]), "  \u203a https://r.services.ai.azure.com");
  answer(foundry, "k");
  EXPECT_EQ(foundry.ai_choice->spec, "foundry:dep");
  // The two pairs keep the order of the questions, endpoint before key, and nothing may be left
  // pending once the choice is complete.
  EXPECT_EQ(foundry.ai_choice->credentials,
            (CredentialPairs{{"AZURE_FOUNDRY_ENDPOINT", "https://r.services.ai.azure.com"}, {"AZURE_FOUNDRY_API_KEY", "k"}}));
  EXPECT_TRUE(foundry.pending_credentials.empty());

  SetupWizard no_endpoint = wizard_for("{}");
  down(no_endpoint, 2);
  // The three Enters take Foundry, an empty deployment name and an empty endpoint, which are all
  // accepted.
  enter(no_endpoint);
  enter(no_endpoint);
  enter(no_endpoint);
  EXPECT_EQ(text_of(no_endpoint.transcript[no_endpoint.transcript.size() - 3]),
            "  No endpoint stored; quorvel reads $AZURE_FOUNDRY_ENDPOINT at run time.");
}

TEST(WizardFloor, OnlyNumbersFromZeroToOneAreTaken) {
  struct Case {
    const char* typed;
    bool taken;
    std::optional<double> floor;
  };
  // An empty answer and a typed 0.6 both mean the default and leave the override unset. Both ends
  // of the range are allowed. NaN needs its own case: every ordering comparison with it is false,
  // so a test for "below 0 or above 1" would let it through.
  const Case cases[] = {
      {"1", true, 1.0},      {"0", true, 0.0},        {"0.5", true, 0.5},        {" 0.25 ", true, 0.25},
      {"1e-1", true, 0.1},   {"", true, std::nullopt}, {"0.6", true, std::nullopt}, {"1.5", false, std::nullopt},
      {"-0.1", false, std::nullopt}, {"word", false, std::nullopt}, {"NaN", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetupWizard wizard = wizard_for("{}", false, AiChoice{.spec = "anthropic:m"});
    // The judge starts at No, so Up is needed to enable it and reach the floor question.
    press(wizard, KeyCode::Up);
    enter(wizard);
    answer(wizard, c.typed);
    if (c.taken) {
      EXPECT_EQ(wizard.step, WizardStep::Markdown);
      EXPECT_EQ(wizard.error, std::nullopt);
      EXPECT_EQ(wizard.floor_override, c.floor);
    } else {
      EXPECT_EQ(wizard.step, WizardStep::JudgeFloor);
      EXPECT_EQ(wizard.error, "Enter a number between 0 and 1.");
      // The refused text is cleared. Otherwise the next answer would be appended to it, turning
      // 1.5 and 0.5 into 1.50.5.
      EXPECT_EQ(wizard.input_text, "");
      answer(wizard, "0.5");  // the error goes once the floor is taken
      EXPECT_EQ(wizard.error, std::nullopt);
      EXPECT_EQ(wizard.floor_override, 0.5);
    }
  }
}

TEST(WizardKeys, EditingSelectionPasteAndCancel) {
  SetupWizard wizard = wizard_for("{}");
  press(wizard, KeyCode::Up);
  EXPECT_EQ(selected(wizard), 0U);
  // The selection stops at both ends and does not wrap: nine Downs over five choices end at index
  // 4.
  down(wizard, 9);
  EXPECT_EQ(selected(wizard), 4U);
  EXPECT_EQ(press(wizard, KeyCode::Esc), WizardReaction::Continue);
  EXPECT_EQ(wizard.step, WizardStep::Provider);
  press(wizard, KeyCode::Up);
  down(wizard, 0);
  for (int i = 0; i < 4; ++i) press(wizard, KeyCode::Up);
  enter(wizard);  // Claude

  type(wizard, "ab\u00e9");
  // Backspace removes the whole character, not the last of its two bytes.
  press(wizard, KeyCode::Backspace);
  EXPECT_EQ(wizard.input_text, "ab");
  // A character with Ctrl is not text and is dropped, while Shift and Alt leave it typable, so
  // only the Z is added.
  wizard_handle_event(wizard, KeyEvent{KeyCode::Char, U'x', term::kCtrl});
  wizard_handle_event(wizard, KeyEvent{KeyCode::Char, U'Z', term::kShift | term::kAlt});
  EXPECT_EQ(wizard.input_text, "abZ");
  // On a text step Esc clears the line; it neither cancels nor goes back.
  press(wizard, KeyCode::Esc);
  EXPECT_EQ(wizard.input_text, "");
  // The carriage return and the newline each become a space, which gives two in a row. A pasted
  // line break therefore cannot submit the answer.
  wizard_handle_event(wizard, term::PasteEvent{"a\r\nb"});
  EXPECT_EQ(wizard.input_text, "a  b");

  EXPECT_EQ(wizard_handle_event(wizard, KeyEvent{KeyCode::Char, U'c', term::kCtrl}), WizardReaction::Cancelled);
  EXPECT_EQ(wizard_handle_event(wizard, KeyEvent{KeyCode::Char, U'q', term::kCtrl}), WizardReaction::Cancelled);

  SetupWizard welcome = wizard_for("{}", true);
  // The paste must not move the selection, so a single Down still lands on the second choice,
  // which skips setup.
  wizard_handle_event(welcome, term::PasteEvent{"ignored on a choice step"});
  press(welcome, KeyCode::Down);
  EXPECT_EQ(enter(welcome), WizardReaction::Skipped);

  SetupWizard finished = wizard_for("{}");
  // Set by hand to reach the closing screen without answering the questions. There a key press
  // closes, a paste does not, and Ctrl+C still cancels.
  finished.finished = true;
  EXPECT_EQ(wizard_handle_event(finished, term::PasteEvent{"x"}), WizardReaction::Continue);
  EXPECT_EQ(press(finished, KeyCode::Esc), WizardReaction::Closed);
  EXPECT_EQ(wizard_handle_event(finished, KeyEvent{KeyCode::Char, U'c', term::kCtrl}), WizardReaction::Cancelled);
}

TEST(WizardTail, StarterThenLegacyThenFinish) {
  SetupWizard without = wizard_for("{}", false, AiChoice{.spec = "anthropic:m"});
  enter(without);  // judge no
  enter(without);  // markdown no
  // Without an older configuration the starter question is the last, so its answer already returns
  // Finish.
  EXPECT_EQ(enter(without), WizardReaction::Finish);
  EXPECT_EQ(without.judge_enabled, false);
  EXPECT_EQ(without.markdown, false);
  EXPECT_FALSE(without.starter_rules);

  SetupWizard with = wizard_for("{}", false, AiChoice{.spec = "anthropic:m"}, /*legacy=*/true);
  enter(with);
  press(with, KeyCode::Up);
  enter(with);  // markdown yes
  press(with, KeyCode::Up);
  // The same answer returns Continue here because the older file adds one more question. A caller
  // must go by the reaction, not by the step.
  EXPECT_EQ(enter(with), WizardReaction::Continue);  // starter yes
  EXPECT_EQ(with.step, WizardStep::LegacyConfig);
  EXPECT_EQ(selected(with), 0U);
  EXPECT_EQ(last_entry(with),
            "\u25c6 Remove the old quorvel.config.json? (.quorvel/config.json takes precedence, so it is unused)");
  // Removal is preselected, so keeping the older file takes a Down.
  press(with, KeyCode::Down);
  EXPECT_EQ(enter(with), WizardReaction::Finish);
  EXPECT_EQ(with.markdown, true);
  EXPECT_TRUE(with.starter_rules);
  EXPECT_EQ(with.remove_legacy, false);
}

}  // namespace
}  // namespace quorvel::setup
