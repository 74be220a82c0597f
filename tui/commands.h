// The slash commands with more than one step: /fix, /prompt and /help.
#pragma once

#include <string_view>
#include <vector>

#include "tui/app.h"

namespace quorvel::tui {

// The text cut at each "\n", a "\r" before it dropped, no empty line after a
// final "\n"; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Lints the last text again, shows the diff of its machine-applicable fixes
// and lints the fixed text; the file on disk is never written.
void run_fix_command(TuiApp& app);

// The revision prompt of the last text, to copy from the screen.
void run_prompt_command(TuiApp& app);

void push_help(TuiApp& app);

}  // namespace quorvel::tui
