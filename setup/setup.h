// Self-update and the daily update notice. `init` is in line_setup.h and the
// setup wizard in wizard.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/outcome.h"

namespace quorvel::setup {

// `quorvel self-update`: reports (`check`) or installs the latest release, or
// `version`; `force` installs even a release that is not newer. Messages go
// to standard output; a failure leaves the running executable as it was.
core::Outcome self_update(const std::string& current_version, bool check, bool force,
                    const std::optional<std::string>& version);

// Runs at the very end of a successful lint. Returns at once when the check is
// turned off (--no-update-check, QUORVEL_NO_UPDATE_CHECK, CI), when standard
// error is not a terminal, or for JSON output; never fails.
void check_for_update(const std::string& current_version, bool no_update_check, bool json_format);

// Whether check_for_update would ask the release server; exposed for tests.
bool update_check_wanted(bool no_update_check, bool json_format, bool stderr_is_terminal);

}  // namespace quorvel::setup
