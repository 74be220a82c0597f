// The full-screen setup wizard: `init` on a terminal without --yes, and the
// first bare start in a project without any configuration. It asks the
// line-mode questions one at a time, writes nothing before the last answer,
// then shows what it created until a key is pressed.
//
//   auto outcome = run_setup_wizard(WizardPreset{.force = true}, version());
//   if (outcome && *outcome == WizardOutcome::Completed) open_interface();
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "setup/wizard_state.h"
#include "term/backend.h"

namespace quorvel::setup {

// The `init` options; absent on the first bare start.
struct WizardPreset {
  std::optional<std::string> ai;
  bool force = false;
  bool acknowledge_local = false;
};

// Fails with "setup requires an interactive terminal" unless standard input
// and output are terminals, and with the --ai or seed error before the screen
// changes. Once raw mode is on, every way out restores the terminal.
core::Result<WizardOutcome> run_setup_wizard(const std::optional<WizardPreset>& preset, std::string_view version);

// Draws, waits for one event, applies it, until the wizard ends.
core::Result<WizardOutcome> setup_wizard_loop(SetupWizard& wizard, term::Backend& backend, std::string_view version);

// Writes the project through the project writers, settles the older file and
// turns the transcript into the finish screen.
core::Status<> finish_setup_wizard(SetupWizard& wizard);

}  // namespace quorvel::setup
