// The state of the full-screen interface and what changes it: one event at a
// time goes in, and the state says what to draw next and when to stop. Nothing
// here touches the terminal; run_tui (tui.h) owns the loop.
//
//   TuiApp app = new_app_state(options, std::move(registry), std::nullopt, banner);
//   if (auto code = handle_event(app, event)) return *code;   // the interface ended
//   draw_tui_frame(frame, app);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lint_options.h"
#include "core/registry.h"
#include "core/types.h"
#include "core/warning.h"
#include "term/draw.h"
#include "term/event.h"
#include "term/text_input.h"
#include "tui/picker.h"

namespace quorvel::tui {

// What the banner shows, fixed at start.
struct BannerInfo {
  std::string version;
  std::string cwd;                         // display text
  std::optional<std::string> config_path;  // display text; none without a configuration
  std::size_t rule_count = 0;
  bool judge_on = false;
};

struct TuiApp {
  term::TextInput input;
  std::vector<term::TranscriptLine> transcript;
  BannerInfo banner;
  core::RuleRegistry registry;
  std::optional<FilePicker> picker;  // the picker mode lasts while present
  std::optional<std::string> last_text;
  std::optional<std::string> last_path;  // as the user or the picker gave it
  std::optional<core::LintResult> last_result;
  std::optional<std::string> judge_model;  // none: local tiers only
  core::LintOptions options;
  std::size_t scroll = 0;  // wrapped rows up from the bottom; drawing clamps it
  bool from_file = false;  // last_text is still the content of last_path
  // How many rows each transcript line wraps into at `width`, so a frame wraps
  // only the lines it shows. Lines are only ever appended or all cleared, so
  // the counts of a shorter transcript are dropped and the rest stay right.
  struct WrappedRows {
    std::size_t width = 0;
    std::vector<std::size_t> counts;
  } wrapped_rows;
  // The lints' warnings, and whatever else reached standard error while the
  // screen was up, kept for after the terminal is restored (at most a few MiB).
  core::Warnings held_warnings;
  std::string held_diagnostics;
};

// An empty input with the interface's placeholder.
term::TextInput new_input_area();

TuiApp new_app_state(core::LintOptions options, core::RuleRegistry registry,
                     std::optional<std::string> judge_model, BannerInfo banner);

// Handles one event; returns the exit code when the interface ends.
std::optional<int> handle_event(TuiApp& app, const term::Event& event);

// 1 when the last lint shown had an error-severity finding, else 0.
int exit_code(const TuiApp& app);

}  // namespace quorvel::tui
