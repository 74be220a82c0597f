/*
 * Holds the wizard's questions as a state machine: wizard_go_to_step puts a question into the
 * transcript and installs its input, and wizard_handle_event edits that input until Enter hands
 * the answer to enter_on_choice or enter_on_text, which record it and go to the next step. The
 * path splits by provider and joins again at the judge question, by which time ai_choice is set.
 * Model names wait in answer_text and secrets in pending_credentials until the path's last
 * question combines them. The returned WizardReaction tells the caller when to finish, skip or
 * stop.
 */
#include "setup/wizard_flow.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/unicode.h"
#include "flow/judge_selection.h"
#include "setup/ai_choice.h"
#include "setup/setup_texts.h"
#include "setup/starter_package.h"

namespace quorvel::setup {
namespace {

using term::Span;
using term::Style;

// A text field holds a model name, a key or an address; a paste past this
// is cut rather than kept whole.
constexpr std::size_t kMaxInputBytes = 16384;
// Caps the dots drawn for a secret, so a long key neither fills the line nor shows its full
// length.
constexpr std::size_t kMaxSecretEcho = 24;

constexpr std::string_view kFloorError = "Enter a number between 0 and 1.";

// The argument must be lower-cased already: "Gemma" would not be found.
bool mentions_gemma(std::string_view lower_text) { return lower_text.find("gemma") != std::string_view::npos; }

// What follows `prefix` in the seeded specification, or none without it.
std::optional<std::string_view> rest_after(const SetupWizard& wizard, std::string_view prefix) {
  // The result is a view into seeded_spec, valid only while the wizard keeps that string
  // unchanged.
  std::string_view spec = wizard.seeded_spec;
  // For "local:abc" and the prefix "local:" this gives "abc"; a bare "local" has no colon and
  // gives none.
  if (!spec.starts_with(prefix)) return std::nullopt;
  return spec.substr(prefix.size());
}

// The seeded "openai:" specification split at its last "#".
struct OpenAiParts {
  std::string base;
  std::string model;
};
std::optional<OpenAiParts> seeded_openai_parts(const SetupWizard& wizard) {
  auto rest = rest_after(wizard, "openai:");
  if (!rest) return std::nullopt;
  // The last "#" is the divider, so a base may hold one itself: "openai:a#b#c" gives base "a#b"
  // and model "c".
  const std::size_t hash = rest->rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  return OpenAiParts{std::string(rest->substr(0, hash)), std::string(rest->substr(hash + 1))};
}

// "Yes" is row 0 in every such question, which enter_on_choice relies on; `yes` only sets where
// the cursor starts.
Choices yes_no_choices(bool yes) { return Choices{{"Yes", "No"}, yes ? 0U : 1U}; }

void choice_question(SetupWizard& wizard, std::string_view question, Choices choices) {
  wizard_push_question(wizard, question, "");
  wizard.input = std::move(choices);
}

void text_question(SetupWizard& wizard, std::string_view question, std::string fallback) {
  // The hint is made before the next line moves `fallback` away.
  wizard_push_question(wizard, question, fmt::format(" [{}]", fallback));
  wizard.input = TextField{.masked = false, .fallback = std::move(fallback)};
}

void secret_question(SetupWizard& wizard, std::string_view question) {
  wizard_push_question(wizard, question, "");
  // No fallback here, so Enter on an empty field leaves an empty answer, which counts as skipping.
  wizard.input = TextField{.masked = true};
}

std::string anthropic_default(const SetupWizard& wizard) {
  auto rest = rest_after(wizard, "anthropic:");
  return rest && !rest->empty() ? std::string(*rest) : std::string(kDefaultAnthropicModel);
}

std::string model_after_hash(const SetupWizard& wizard, std::string_view fallback) {
  auto parts = seeded_openai_parts(wizard);
  return parts && !parts->model.empty() ? parts->model : std::string(fallback);
}

// The seeded repository is offered only when it fits the model just picked: a seeded Gemma
// repository is not offered for Qwen, nor the other way round.
std::string local_repo_default(const SetupWizard& wizard) {
  auto rest = rest_after(wizard, "local:");
  const bool gemma = rest && mentions_gemma(core::to_lower(*rest));
  if (wizard.gemma_chosen) return gemma ? std::string(*rest) : std::string(kGemmaRepo);
  return rest && !rest->empty() && !gemma ? std::string(*rest) : std::string(kQwenRepo);
}

void enter_local_constraints(SetupWizard& wizard) {
  for (std::string_view line : kLocalConstraintLines) {
    wizard.transcript.push_back({term::Line{{Span{std::string(line), term::fg(term::kDim)}}}, std::nullopt});
  }
  choice_question(wizard, kLocalConstraintsQuestion, yes_no_choices(wizard.seed_local_ack));
}

// The trimmed answer of a masked field: a note when empty, else as many "•"
// as it has characters (at most 24) and the pair kept for the credentials.
void wizard_store_secret(SetupWizard& wizard, std::string_view key_name) {
  // Reads the input itself rather than an answer with a fallback, so a secret is never replaced by
  // a default.
  const std::string value(core::trim_white_space(wizard.input_text));
  if (value.empty()) {
    wizard_push_note(wizard, fmt::format("No key stored; quorvel reads ${} at run time.", key_name));
    return;
  }
  std::string dots;
  const std::uint64_t shown = std::min<std::uint64_t>(core::char_count(value), kMaxSecretEcho);
  for (std::uint64_t i = 0; i < shown; ++i) dots += "\u2022";
  wizard_push_answer(wizard, dots);
  // The transcript holds only dots; the value itself goes on to hosted_choice.
  wizard.pending_credentials.emplace_back(std::string(key_name), value);
}

AiChoice hosted_choice(SetupWizard& wizard, std::string spec) {
  AiChoice choice{.spec = std::move(spec), .credentials = std::move(wizard.pending_credentials)};
  // A moved-from vector has no guaranteed content, so it is emptied before anything could be added
  // to it again.
  wizard.pending_credentials.clear();
  return choice;
}

// The question about the older file comes last and only if there is one; otherwise the starter
// answer already ends the questions.
WizardReaction after_starter(SetupWizard& wizard) {
  if (wizard.init_seed.legacy) {
    wizard_go_to_step(wizard, WizardStep::LegacyConfig);
    return WizardReaction::Continue;
  }
  return WizardReaction::Finish;
}

WizardReaction enter_on_choice(SetupWizard& wizard, std::size_t row) {
  const bool yes = row == 0;
  switch (wizard.step) {
    case WizardStep::Welcome:
      if (row != 0) return WizardReaction::Skipped;
      wizard_push_answer(wizard, "Set up quorvel now");
      wizard_go_to_step(wizard, WizardStep::Provider);
      return WizardReaction::Continue;
    case WizardStep::Provider: {
      static constexpr std::string_view kEchoes[] = {"Claude (Anthropic)", "GPT (OpenAI)", "Azure Foundry",
                                                      "OpenAI-compatible endpoint", "Local model"};
      // Parallel to kEchoes and kProviderItems: all three must keep the same order and length, as
      // `row` indexes them unchecked.
      static constexpr WizardStep kNext[] = {WizardStep::AnthropicModel, WizardStep::OpenAiModel,
                                             WizardStep::FoundryDeployment, WizardStep::CompatibleBaseUrl,
                                             WizardStep::LocalConstraints};
      wizard_push_answer(wizard, kEchoes[row]);
      if (row <= 2) wizard.pending_credentials.clear();
      wizard_go_to_step(wizard, kNext[row]);
      return WizardReaction::Continue;
    }
    case WizardStep::LocalConstraints:
      wizard_push_answer(wizard, yes ? "Yes" : "No");
      if (!yes) {
        wizard_push_note(wizard, kHostedInstead);
        wizard.pending_credentials.clear();
      }
      // "No" does not end the wizard: it goes on as if Claude had been picked.
      wizard_go_to_step(wizard, yes ? WizardStep::LocalModel : WizardStep::AnthropicModel);
      return WizardReaction::Continue;
    case WizardStep::LocalModel:
      wizard_push_answer(wizard, row == 0 ? "Qwen2.5-1.5B" : "Gemma 4 E4B");
      wizard.gemma_chosen = row == 1;
      wizard_go_to_step(wizard, WizardStep::LocalRepo);
      return WizardReaction::Continue;
    case WizardStep::Judge:
      wizard_push_answer(wizard, yes ? "Yes" : "No");
      wizard.judge_enabled = yes;
      // With the judge off the floor question is skipped, so no override may remain.
      if (!yes) wizard.floor_override.reset();
      wizard_go_to_step(wizard, yes ? WizardStep::JudgeFloor : WizardStep::Markdown);
      return WizardReaction::Continue;
    case WizardStep::Markdown:
      wizard_push_answer(wizard, yes ? "Yes" : "No");
      wizard.markdown = yes;
      wizard_go_to_step(wizard, WizardStep::StarterRules);
      return WizardReaction::Continue;
    case WizardStep::StarterRules:
      wizard_push_answer(wizard, yes ? "Yes" : "No");
      wizard.starter_rules = yes;
      return after_starter(wizard);
    case WizardStep::LegacyConfig:
      wizard_push_answer(wizard, yes ? "Yes" : "No");
      wizard.remove_legacy = yes;
      return WizardReaction::Finish;
    default: return WizardReaction::Continue;
  }
}

// Also receives the fallback when the field was left empty, since enter_on_text has put it in
// already. A value that does not parse keeps the step and shows the error.
WizardReaction accept_floor(SetupWizard& wizard, const std::string& answer) {
  std::optional<double> floor = parse_floor(answer);
  if (!floor) {
    wizard.error = std::string(kFloorError);
    // Emptied, so the user types afresh and Enter alone takes the fallback shown.
    wizard.input_text.clear();
    return WizardReaction::Continue;
  }
  wizard.error.reset();
  wizard_push_answer(wizard, answer);
  // Only a value other than the default is stored as an override; otherwise finish_setup_wizard
  // passes on no floor.
  wizard.floor_override = *floor != kDefaultFloor ? floor : std::nullopt;
  wizard_go_to_step(wizard, WizardStep::Markdown);
  return WizardReaction::Continue;
}

AiChoice local_repo_choice(SetupWizard& wizard, const std::string& repo) {
  // The default Qwen repository becomes plain "local", any other "local:" plus its name, so
  // accepting the default pins no repository.
  if (!wizard.gemma_chosen) return local_ai_answer(repo == kQwenRepo ? std::string("local") : "local:" + repo);
  // The note only informs; the repository goes into the specification as typed.
  if (is_gemma_gguf_spec(repo)) wizard_push_note(wizard, fmt::format(fmt::runtime(kGemmaGgufNote), kGemmaRepo));
  return local_ai_answer("local:" + repo);
}

// The order within a case matters: the answer is recorded first, since going to the next step
// clears input_text and replaces the field.
WizardReaction enter_on_text(SetupWizard& wizard, const TextField& field) {
  std::string answer(core::trim_white_space(wizard.input_text));
  if (answer.empty()) answer = field.fallback;
  switch (wizard.step) {
    case WizardStep::AnthropicKey:
      wizard_store_secret(wizard, "ANTHROPIC_API_KEY");
      // The secret must be stored first: hosted_choice takes all pending credentials with it.
      // answer_text still holds the model from the question before.
      wizard.ai_choice = hosted_choice(wizard, "anthropic:" + wizard.answer_text);
      wizard_go_to_step(wizard, WizardStep::Judge);
      return WizardReaction::Continue;
    case WizardStep::OpenAiKey:
      wizard_store_secret(wizard, "OPENAI_API_KEY");
      // With the model "m1" the specification ends in "#m1", the form seeded_openai_parts splits
      // again when it is read back as a seed.
      wizard.ai_choice = hosted_choice(wizard, fmt::format("openai:{}#{}", flow::kOpenAiBaseUrl, wizard.answer_text));
      wizard_go_to_step(wizard, WizardStep::Judge);
      return WizardReaction::Continue;
    case WizardStep::FoundryEndpoint:
      if (answer.empty()) {
        wizard_push_note(wizard, "No endpoint stored; quorvel reads $AZURE_FOUNDRY_ENDPOINT at run time.");
      } else {
        wizard_push_answer(wizard, answer);
        // Waits here until the key question builds the choice, so endpoint and key leave together.
        wizard.pending_credentials.emplace_back("AZURE_FOUNDRY_ENDPOINT", answer);
      }
      wizard_go_to_step(wizard, WizardStep::FoundryKey);
      return WizardReaction::Continue;
    case WizardStep::FoundryKey:
      wizard_store_secret(wizard, "AZURE_FOUNDRY_API_KEY");
      wizard.ai_choice = hosted_choice(wizard, "foundry:" + wizard.answer_text);
      wizard_go_to_step(wizard, WizardStep::Judge);
      return WizardReaction::Continue;
    case WizardStep::CompatibleModel:
      wizard_push_answer(wizard, answer);
      // answer_text is the base URL and `answer` the model; this path asks for no key, so none is
      // put into the choice here.
      wizard.ai_choice = AiChoice{.spec = fmt::format("openai:{}#{}", wizard.answer_text, answer)};
      wizard_go_to_step(wizard, WizardStep::Judge);
      return WizardReaction::Continue;
    case WizardStep::LocalRepo:
      wizard_push_answer(wizard, answer);
      wizard.ai_choice = local_repo_choice(wizard, answer);
      wizard_go_to_step(wizard, WizardStep::Judge);
      return WizardReaction::Continue;
    case WizardStep::JudgeFloor: return accept_floor(wizard, answer);
    default: break;
  }
  // The first question of a provider path: keep the answer for the spec.
  static constexpr std::pair<WizardStep, WizardStep> kNext[] = {
      {WizardStep::AnthropicModel, WizardStep::AnthropicKey},
      {WizardStep::OpenAiModel, WizardStep::OpenAiKey},
      {WizardStep::FoundryDeployment, WizardStep::FoundryEndpoint},
      {WizardStep::CompatibleBaseUrl, WizardStep::CompatibleModel},
  };
  // No break is needed: no target step is also a source here, so after the step changes no later
  // pair can match. A pair that started at another's target could record one answer for two
  // questions.
  for (const auto& [from, to] : kNext) {
    if (wizard.step != from) continue;
    wizard_push_answer(wizard, answer);
    wizard.answer_text = answer;
    wizard_go_to_step(wizard, to);
  }
  return WizardReaction::Continue;
}

void append_input(SetupWizard& wizard, std::string_view text) {
  // The inner min keeps the unsigned subtraction from wrapping. With 16380 bytes held, room is 4;
  // two pasted three-byte characters would be cut inside the second, so the loop below goes back
  // to 3 and one character fits.
  std::size_t room = kMaxInputBytes - std::min(kMaxInputBytes, wizard.input_text.size());
  while (room < text.size() && room > 0 && !core::is_char_boundary(text, room)) --room;
  wizard.input_text.append(text.substr(0, std::min(room, text.size())));
}

WizardReaction on_key(SetupWizard& wizard, const term::KeyEvent& key) {
  if (auto* choices = std::get_if<Choices>(&wizard.input)) {
    // The cursor stops at both ends: with two options and row 1 selected, 1 + 1 < 2 is false.
    if (key.code == term::KeyCode::Down && choices->selected + 1 < choices->options.size()) ++choices->selected;
    if (key.code == term::KeyCode::Up && choices->selected > 0) --choices->selected;
    if (key.code == term::KeyCode::Enter) return enter_on_choice(wizard, choices->selected);
    return WizardReaction::Continue;
  }
  // A copy, because the next step assigns wizard.input while enter_on_text still holds a reference
  // to the field.
  const TextField field = std::get<TextField>(wizard.input);
  switch (key.code) {
    case term::KeyCode::Char:
      // Drops what would not show as text: Ctrl combinations, the controls below 0x20, DEL, and
      // the second control block from 0x80 to 0x9f.
      if (!key.has(term::kCtrl) && key.ch >= 0x20 && key.ch != 0x7f && !(key.ch >= 0x80 && key.ch < 0xa0)) {
        std::string typed;
        core::append_utf8(typed, key.ch);
        append_input(wizard, typed);
      }
      break;
    case term::KeyCode::Backspace:
      if (!wizard.input_text.empty()) {
        // Removes a whole character, which may be several bytes, so the field is not left ending
        // in half of one.
        wizard.input_text.resize(wizard.input_text.size() -
                                 core::decode_utf8_before(wizard.input_text, wizard.input_text.size()).length);
      }
      break;
    case term::KeyCode::Esc: wizard.input_text.clear(); break;
    case term::KeyCode::Enter: return enter_on_text(wizard, field);
    default: break;
  }
  return WizardReaction::Continue;
}

}  // namespace

void wizard_push_question(SetupWizard& wizard, std::string_view question, std::string_view hint) {
  wizard.transcript.push_back({term::Line{}, std::nullopt});
  wizard.transcript.push_back(
      {term::marker_line(Span{std::string(question), Style{.add = term::kBold}}, std::string(hint)), std::nullopt});
}

void wizard_push_answer(SetupWizard& wizard, std::string_view answer) {
  const Style tint{.bg = term::kTint};
  wizard.transcript.push_back(
      {term::Line{{Span{"  \u203a ", Style{.fg = term::kAccent, .bg = term::kTint}},
                   Span{std::string(answer), Style{.fg = term::kDim, .bg = term::kTint}}}},
       tint});
}

void wizard_push_note(SetupWizard& wizard, std::string_view text) {
  wizard.transcript.push_back({term::Line{{Span{"  "}, Span{std::string(text), term::fg(term::kDim)}}}, std::nullopt});
}

// Drops the old text and error, then installs the step's question and input. The transcript only
// grows, so calling this twice for a step prints its question twice.
void wizard_go_to_step(SetupWizard& wizard, WizardStep step) {
  wizard.step = step;
  wizard.input_text.clear();
  wizard.error.reset();
  switch (step) {
    case WizardStep::Welcome:
      choice_question(wizard, "Set up quorvel for this project?",
                      Choices{{"Set up quorvel now (recommended)", "Skip for now \u2014 just open quorvel"}, 0});
      break;
    case WizardStep::Provider:
      choice_question(wizard, kProviderQuestion,
                      Choices{{kProviderItems.begin(), kProviderItems.end()}, provider_index(wizard.seeded_spec)});
      break;
    case WizardStep::AnthropicModel: text_question(wizard, "Anthropic model", anthropic_default(wizard)); break;
    case WizardStep::AnthropicKey:
      secret_question(wizard, "Anthropic API key (Enter to skip and use $ANTHROPIC_API_KEY)");
      break;
    case WizardStep::OpenAiModel:
      text_question(wizard, "OpenAI model", model_after_hash(wizard, kDefaultOpenAiModel));
      break;
    case WizardStep::OpenAiKey: secret_question(wizard, "OpenAI API key (Enter to skip and use $OPENAI_API_KEY)"); break;
    case WizardStep::FoundryDeployment: {
      auto rest = rest_after(wizard, "foundry:");
      text_question(wizard, "Foundry model deployment",
                    rest && !rest->empty() ? std::string(*rest) : std::string(kDefaultFoundryDeployment));
      break;
    }
    case WizardStep::FoundryEndpoint:
      secret_question(wizard, fmt::format("Azure Foundry endpoint, e.g. {} (Enter to skip and use "
                                          "$AZURE_FOUNDRY_ENDPOINT)",
                                          kFoundryEndpointExample));
      break;
    case WizardStep::FoundryKey:
      secret_question(wizard, "Azure Foundry API key (Enter to skip and use $AZURE_FOUNDRY_API_KEY)");
      break;
    case WizardStep::CompatibleBaseUrl: {
      auto parts = seeded_openai_parts(wizard);
      text_question(wizard, "Base URL", parts ? parts->base : std::string(kDefaultCompatibleBaseUrl));
      break;
    }
    case WizardStep::CompatibleModel: text_question(wizard, "Model", model_after_hash(wizard, kDefaultCompatibleModel)); break;
    case WizardStep::LocalConstraints: enter_local_constraints(wizard); break;
    case WizardStep::LocalModel: {
      auto rest = rest_after(wizard, "local:");
      const bool gemma = rest && mentions_gemma(core::to_lower(*rest));
      choice_question(wizard, kLocalModelQuestion, Choices{{kLocalModelItems.begin(), kLocalModelItems.end()}, gemma ? 1U : 0U});
      break;
    }
    case WizardStep::LocalRepo:
      text_question(wizard, wizard.gemma_chosen ? kGemmaRepoQuestion : kQwenRepoQuestion, local_repo_default(wizard));
      break;
    case WizardStep::Judge: choice_question(wizard, kJudgeQuestion, yes_no_choices(wizard.seed_judge_enabled)); break;
    // Enter alone sends this text back through parse_floor, so it has to be a number that parses
    // there.
    case WizardStep::JudgeFloor: text_question(wizard, kFloorQuestion, shortest_decimal(wizard.seed_floor)); break;
    case WizardStep::Markdown:
      choice_question(wizard, "Treat input as Markdown by default? (.md files are auto-detected either way).",
                      yes_no_choices(wizard.seed_markdown));
      break;
    case WizardStep::StarterRules:
      choice_question(wizard, fmt::format(fmt::runtime(kStarterQuestion), kStarterRulesDir), yes_no_choices(false));
      break;
    case WizardStep::LegacyConfig:
      choice_question(wizard, wizard.init_seed.seeded_from_legacy ? kRemoveCarriedQuestion : kRemoveUnusedQuestion,
                      yes_no_choices(true));
      break;
    case WizardStep::Done: break;
  }
}

SetupWizard wizard_seed_from_config(const std::filesystem::path& root, InitSeed init_seed,
                                    std::optional<AiChoice> preset, bool acknowledge_local, bool first_run,
                                    UserDirs user_dirs) {
  SetupWizard wizard{.root = root, .init_seed = std::move(init_seed), .user_dirs = std::move(user_dirs),
                     .first_run = first_run, .acknowledge_local = acknowledge_local};
  // Taken from the wizard, since the init_seed argument has been moved from.
  const Json& seed = wizard.init_seed.seed;
  wizard.seeded_spec = seeded_spec(seed);
  // Any one is enough: the option, a local model already configured, or a stored acknowledgement.
  // It only moves the cursor to "Yes"; the question is still asked.
  wizard.seed_local_ack = acknowledge_local || flow::is_local_model(wizard.seeded_spec) ||
                          seeded_flag(seed, "ai", "localAcknowledged") == true;
  wizard.seed_judge_enabled = seeded_flag(seed, "judge", "enabled").value_or(false);
  wizard.seed_floor = seeded_floor(seed);
  wizard.seed_markdown = seeded_flag(seed, "markdown").value_or(false);
  if (preset) {
    wizard_push_note(wizard, fmt::format("AI model: {} (from --ai).", preset->spec));
    wizard.ai_choice = std::move(preset);
    // With a model given, the provider path and the welcome question are skipped, even on a first
    // run.
    wizard_go_to_step(wizard, WizardStep::Judge);
  } else {
    wizard_go_to_step(wizard, first_run ? WizardStep::Welcome : WizardStep::Provider);
  }
  return wizard;
}

WizardReaction wizard_handle_event(SetupWizard& wizard, const term::Event& event) {
  if (const auto* key = std::get_if<term::KeyEvent>(&event)) {
    // Tested before all else, so both keys cancel at any step, in text fields as well.
    if (key->is_ctrl('c') || key->is_ctrl('q')) return WizardReaction::Cancelled;
    if (wizard.finished) return WizardReaction::Closed;
    return on_key(wizard, *key);
  }
  if (const auto* paste = std::get_if<term::PasteEvent>(&event)) {
    // A paste into a list or onto the finish screen does nothing.
    if (wizard.finished || !std::holds_alternative<TextField>(wizard.input)) return WizardReaction::Continue;
    std::string text = paste->text;
    // A field is one line, so line breaks become spaces; one at the end of a pasted key goes when
    // the answer is trimmed.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    append_input(wizard, text);
  }
  return WizardReaction::Continue;
}

}  // namespace quorvel::setup
