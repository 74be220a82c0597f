#include "tui/lint_call.h"

#include "core/lint.h"
#include "term/tty.h"

namespace quorvel::tui {

core::LintResult lint_for_app(TuiApp& app, std::string_view text) {
  term::StderrHold hold;
  core::LintResult result = core::lint_text(text, app.options, app.registry);
  app.held_diagnostics += hold.release();
  return result;
}

}  // namespace quorvel::tui
