// The interactive terminal opened by `quorvel` without arguments on a
// terminal: type or paste a draft, press Enter, read the findings; slash
// commands open files, show fixes and build revision prompts.
//
//   core::Warnings later;
//   core::Outcome outcome = tui::run_tui(version(), later);
//   show_warnings(later);  // the lints' warnings, once the screen is gone
#pragma once

#include <string>
#include <string_view>

#include "core/outcome.h"
#include "core/result.h"
#include "core/warning.h"
#include "term/backend.h"
#include "tui/app.h"

namespace quorvel::tui {

// The whole interface: checks that standard output is a terminal ("TUI
// requires an interactive terminal"), switches the terminal's modes, runs the
// loop and restores the terminal on every way out. Returns the exit code (1
// when the last lint had an error-severity finding) or an error text. The
// warnings of the lints run meanwhile are added to `warnings` for the caller to
// show afterwards; whatever else reached standard error while the screen was
// up is written there once the terminal is restored.
core::Outcome run_tui(std::string_view version, core::Warnings& warnings);

// The app for the current directory: its configuration, rules and judge.
core::Result<TuiApp> new_tui_app(std::string_view version);

// Draw, wait for one event, handle it; until the interface ends.
core::Outcome tui_event_loop(TuiApp& app, term::Backend& backend);

}  // namespace quorvel::tui
