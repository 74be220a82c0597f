/*
 * Turns one event at a time into changes of the app's state and returns an exit code when the
 * interface should end. Pastes go into the input, quit keys end the run, and other keys go to the
 * file picker while it is open or else to the main screen. Enter submits the input, either as a
 * slash command or as text to lint. The exit code is worked out from the last lint result.
 */
#include "tui/app.h"

#include "core/unicode.h"
#include "tui/transcript.h"

namespace quorvel::tui {

using term::KeyCode;
using term::KeyEvent;

namespace {

constexpr std::size_t kPageRows = 10;

bool is_quit_key(const KeyEvent& key) { return key.is_ctrl(U'c') || key.is_ctrl(U'q'); }

// Returns the exit code when the input was a quit word.
std::optional<int> submit(TuiApp& app) {
  const std::string joined = app.input.text();
  const std::string_view trimmed = core::trim_white_space(joined);
  // Blank input is ignored before anything changes: no echo, and the input keeps its spaces.
  if (trimmed.empty()) return std::nullopt;
  const std::string text(trimmed);
  app.input = new_input_area();
  // The echo shows the input as typed, while the command or lint below uses the trimmed copy.
  push_user_input(app, joined);
  // Back to the bottom, where the new output appears.
  app.scroll = 0;
  if (text.starts_with('/')) {
    term::WhitespaceSplitter splitter{std::string_view(text).substr(1)};
    const std::string word(next_whitespace_word(splitter).value_or(""));
    // Everything after the first word is one argument, so "/open my notes.md" gives the word
    // "open" and the path "my notes.md", space included.
    const std::string argument(splitter.done ? std::string_view() : core::trim_white_space(splitter.rest));
    // Quit words are handled here because the result of run_command is not used to end the
    // interface.
    if (word == "q" || word == "quit" || word == "exit") return exit_code(app);
    run_command(app, word, argument);
    return std::nullopt;
  }
  app.last_text = text;
  // Typed text has no file behind it. A path left from an earlier /open would make later commands
  // name the wrong source.
  app.last_path.reset();
  app.from_file = false;
  tui_lint_text(app, text);
  return std::nullopt;
}

void handle_picker(TuiApp& app, const KeyEvent& key) {
  PickerAction action = handle_picker_key(*app.picker, key);
  if (!action.close) return;
  app.picker.reset();
  if (!action.open) return;
  const std::string path = action.open->string();
  // Echoed as if typed, so a picked file reads the same in the transcript as an /open command.
  push_user_input(app, "/open " + path);
  app.scroll = 0;
  if (auto error = tui_open_file(app, path)) push_error_line(app, *error);
}

std::optional<int> handle_main_key(TuiApp& app, const KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Enter:
      if (key.has(term::kCtrl) || key.has(term::kAlt)) {
        app.input.insert_newline();
        return std::nullopt;
      }
      return submit(app);
    case KeyCode::PageUp: app.scroll += kPageRows; return std::nullopt;
    // scroll is unsigned, so subtracting past zero would wrap to a huge value: 25 becomes 15, but
    // 4 becomes 0.
    case KeyCode::PageDown: app.scroll = app.scroll > kPageRows ? app.scroll - kPageRows : 0; return std::nullopt;
    case KeyCode::Esc: app.input = new_input_area(); return std::nullopt;
    default: break;
  }
  if (key.is_ctrl(U'j')) {
    app.input.insert_newline();
  } else if (key.is_ctrl(U'o')) {
    open_file_picker(app);
  } else {
    app.input.handle_key(key);
  }
  return std::nullopt;
}

}  // namespace

term::TextInput new_input_area() {
  term::TextInput input;
  input.set_placeholder("Type or paste text to lint, /help for commands", term::fg(term::kDim));
  return input;
}

TuiApp new_app_state(core::LintOptions options, core::RuleRegistry registry, std::optional<std::string> judge_model,
                     BannerInfo banner) {
  TuiApp app;
  app.input = new_input_area();
  app.banner = std::move(banner);
  app.registry = std::move(registry);
  app.judge_model = std::move(judge_model);
  app.options = std::move(options);
  return app;
}

std::optional<int> handle_event(TuiApp& app, const term::Event& event) {
  if (const auto* paste = std::get_if<term::PasteEvent>(&event)) {
    app.input.insert_text(paste->text);
    if (paste->truncated) push_error_line(app, "The paste was too long; only its first 16 MiB were kept.");
    return std::nullopt;
  }
  const auto* key = std::get_if<KeyEvent>(&event);
  if (key == nullptr) return std::nullopt;
  // Tested before the picker, so the quit keys work there as well.
  if (is_quit_key(*key)) return exit_code(app);
  if (app.picker) {
    handle_picker(app, *key);
    return std::nullopt;
  }
  return handle_main_key(app, *key);
}

int exit_code(const TuiApp& app) {
  // Nothing linted yet counts as success, and so does a result with findings below error severity.
  if (!app.last_result) return 0;
  for (const core::Finding& finding : app.last_result->findings) {
    if (finding.severity == core::Severity::Error) return 1;
  }
  return 0;
}

}  // namespace quorvel::tui
