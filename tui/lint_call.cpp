#include "tui/lint_call.h"

#include <algorithm>

#include "flow/lint_input.h"
#include "term/tty.h"

namespace quorvel::tui {

namespace {

// Past this much held text, further diagnostics of a long session are dropped.
constexpr std::size_t kMaxHeldBytes = 4u << 20;
constexpr std::size_t kMaxHeldWarnings = 1000;

}  // namespace

core::LintResult lint_for_app(TuiApp& app, std::string_view text) {
  term::StderrHold hold;
  core::LintResult result = flow::lint_input(text, app.options, app.registry, app.judge_model,
                                             [](std::uint64_t, std::uint64_t) {}, [] {});
  const std::string written = hold.release();
  app.held_diagnostics.append(written, 0, std::min(written.size(), kMaxHeldBytes - std::min(kMaxHeldBytes, app.held_diagnostics.size())));
  // Every lint of a session repeats the configuration's warnings; each is kept once.
  for (const core::Warning& warning : result.warnings) {
    if (app.held_warnings.size() >= kMaxHeldWarnings) break;
    if (std::find(app.held_warnings.begin(), app.held_warnings.end(), warning) == app.held_warnings.end()) {
      app.held_warnings.push_back(warning);
    }
  }
  return result;
}

}  // namespace quorvel::tui
