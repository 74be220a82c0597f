/*
 * Checks that standard input and output are both terminals, then reports the wizard as
 * unavailable, so run_setup_wizard returns an error either way.
 */
#include "setup/setup.h"

#include <unistd.h>

namespace quorvel::setup {

core::Result<WizardEnd> run_setup_wizard(const std::optional<SetupPreset>& preset) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    return core::fail_message("setup requires an interactive terminal");
  }
  return core::fail_message(
      "the setup wizard is not available in this build — write .quorvel/config.json by hand");
}

}  // namespace quorvel::setup
