// What the interface says, as transcript lines: echoed input, notices, errors,
// lint results, and the slash commands other than the quit words.
//
//   push_user_input(app, "/open notes.md");
//   if (auto error = tui_open_file(app, "notes.md")) push_error_line(app, *error);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/app.h"

namespace quorvel::tui {

// A blank line, then the text's lines on the tinted background: "§ " before
// the first, two spaces before the others.
void push_user_input(TuiApp& app, std::string_view text);
// A blank line and "◆ " with the text.
void push_notice(TuiApp& app, std::string_view text);
// A blank line and "◆ " with the text, all in the accent colour.
void push_error_line(TuiApp& app, std::string_view text);

// Lints the text and shows the summary and findings; the result becomes
// last_result.
void tui_lint_text(TuiApp& app, const std::string& text);

// Opens and lints a file; an error text for push_error_line when it cannot.
std::optional<std::string> tui_open_file(TuiApp& app, const std::string& path);

// "open", "fix", "prompt", "clear", "help"; any other word is unknown.
void run_command(TuiApp& app, std::string_view word, std::string_view argument);

// The file picker on the current directory, replacing an open one.
void open_file_picker(TuiApp& app);

}  // namespace quorvel::tui
