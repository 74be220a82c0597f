// The setup wizard's step machine: seeding from the project's configuration,
// entering a step (its question, its input and default), and what one key
// press or paste does. Pure: nothing here touches the terminal or the disk;
// when the last question is answered the caller runs the finish.
//
//   SetupWizard wizard = wizard_seed_from_config(root, seed, std::nullopt, false, true, dirs);
//   WizardReaction reaction = wizard_handle_event(wizard, event);
//   if (reaction == WizardReaction::Finish) finish_setup_wizard(wizard);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/wizard_state.h"
#include "term/event.h"

namespace quorvel::setup {

// A wizard that has entered its first step: Judge after the `--ai` note when
// `preset` is given, else Welcome on a first run, else Provider.
SetupWizard wizard_seed_from_config(const std::filesystem::path& root, InitSeed init_seed,
                                    std::optional<AiChoice> preset, bool acknowledge_local, bool first_run,
                                    UserDirs user_dirs);

// Makes `step` current: empties the input, clears the error, pushes the
// question and sets the input area with its default or preselection.
void wizard_go_to_step(SetupWizard& wizard, WizardStep step);

enum class WizardReaction : std::uint8_t {
  Continue,   // draw and wait for the next event
  Finish,     // the last question is answered: run finish_setup_wizard
  Skipped,    // return Skipped
  Cancelled,  // return Cancelled
  Closed,     // the finish screen was closed: return the wizard's outcome
};

// Applies one terminal event. Only key presses and, on a text step, pastes
// count.
WizardReaction wizard_handle_event(SetupWizard& wizard, const term::Event& event);

// Transcript entries.
void wizard_push_question(SetupWizard& wizard, std::string_view question, std::string_view hint);
void wizard_push_answer(SetupWizard& wizard, std::string_view answer);
void wizard_push_note(SetupWizard& wizard, std::string_view text);

}  // namespace quorvel::setup
