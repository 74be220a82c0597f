// The setup wizard's state: where the questions stand, what the input area
// holds, what has been answered, and the transcript drawn above the input.
// The step machine (wizard_flow.h) changes it; the screen (wizard_screen.h)
// only reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "setup/init_records.h"
#include "term/draw.h"

namespace quorvel::setup {

enum class WizardOutcome : std::uint8_t { Completed, Skipped, Cancelled };

enum class WizardStep : std::uint8_t {
  Welcome,
  Provider,
  AnthropicModel,
  AnthropicKey,
  OpenAiModel,
  OpenAiKey,
  FoundryDeployment,
  FoundryEndpoint,
  FoundryKey,
  CompatibleBaseUrl,
  CompatibleModel,
  LocalConstraints,
  LocalModel,
  LocalRepo,
  Judge,
  JudgeFloor,
  Markdown,
  StarterRules,
  LegacyConfig,
  Done,  // entered only by finish_setup_wizard
};

struct Choices {
  std::vector<std::string> options;
  std::size_t selected = 0;
  bool operator==(const Choices&) const = default;
};

struct TextField {
  bool masked = false;   // drawn as one "•" per character
  std::string fallback;  // taken when the answer is empty
  bool operator==(const TextField&) const = default;
};

using WizardInput = std::variant<Choices, TextField>;

struct SetupWizard {
  std::filesystem::path root;
  InitSeed init_seed;
  UserDirs user_dirs;
  bool first_run = false;
  bool acknowledge_local = false;

  // Defaults and preselections read from the seed.
  std::string seeded_spec;
  bool seed_local_ack = false;
  bool seed_judge_enabled = false;
  double seed_floor = 0.6;
  bool seed_markdown = false;

  WizardStep step = WizardStep::Welcome;
  WizardInput input;
  std::string input_text;
  std::optional<std::string> error;  // shown in the footer in place of the key help
  std::vector<term::TranscriptLine> transcript;

  // Answers.
  std::string answer_text;  // model, deployment or base URL of the current provider path
  CredentialPairs pending_credentials;
  std::optional<AiChoice> ai_choice;
  bool gemma_chosen = false;
  std::optional<bool> judge_enabled;
  std::optional<double> floor_override;  // only when it differs from 0.6
  std::optional<bool> markdown;
  bool starter_rules = false;
  std::optional<bool> remove_legacy;

  bool finished = false;  // the finish screen shows; the next key closes
  WizardOutcome outcome = WizardOutcome::Completed;
};

}  // namespace quorvel::setup
