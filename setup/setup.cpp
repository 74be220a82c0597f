#include "setup/setup.h"

#include <unistd.h>

#include <cstdlib>

namespace quorvel::setup {

core::Result<WizardEnd> run_setup_wizard(const std::optional<SetupPreset>& preset) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    return core::fail_message("setup requires an interactive terminal");
  }
  return core::fail_message(
      "the setup wizard is not available in this build — write .quorvel/config.json by hand");
}

core::Outcome self_update(const std::string& current_version, bool check, bool force,
                    const std::optional<std::string>& version) {
  return core::fail_message("`quorvel self-update` is not available in this build");
}

bool update_check_wanted(bool no_update_check, bool json_format, bool stderr_is_terminal) {
  if (no_update_check) return false;
  const char* off = std::getenv("QUORVEL_NO_UPDATE_CHECK");
  if (off != nullptr && *off != '\0') return false;
  if (std::getenv("CI") != nullptr) return false;
  if (!stderr_is_terminal) return false;
  return !json_format;
}

void check_for_update(const std::string& current_version, bool no_update_check,
                      bool json_format) {
  // This build has no release server to ask; the gates still decide first so the
  // behaviour stays the same once one exists.
  if (!update_check_wanted(no_update_check, json_format, isatty(STDERR_FILENO) == 1)) return;
}

}  // namespace quorvel::setup
