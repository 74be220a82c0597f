// The one place the interface lints: the lint flow with the app's options,
// registry and judge, standard error held aside meanwhile so nothing written
// there lands on the screen.
#pragma once

#include <string_view>

#include "core/types.h"
#include "tui/app.h"

namespace quorvel::tui {

core::LintResult lint_for_app(TuiApp& app, std::string_view text);

}  // namespace quorvel::tui
