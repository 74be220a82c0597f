/*
 * Checks when reports use colour and escape control characters, by pointing standard output at a
 * pseudo-terminal and changing NO_COLOR around each query, then checks the codes that severities
 * put around text.
 */
#include "cli/style.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel::cli {
namespace {

using core::Severity;

using testing::ScopedEnv;

// Runs `check` with standard output on a pseudo-terminal.
template <class F>
void with_stdout_on_terminal(F check) {
  int controller = -1, terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  // Text already buffered must leave before the swap, or it would end up on the pseudo-terminal.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(terminal, STDOUT_FILENO);
  // Callers store results in variables and assert after the restore, since failure messages
  // printed here would go to the pseudo-terminal.
  check();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(terminal);
  close(controller);
}

TEST(ColorEnabled, TerminalAndNoNoColor) {
  {
    const ScopedEnv no_color("NO_COLOR", nullptr);
    bool on_terminal = false;
    with_stdout_on_terminal(
        [&] { on_terminal = color_enabled() && report_style().escape_controls; });
    EXPECT_TRUE(on_terminal);
  }
  {
    const ScopedEnv no_color("NO_COLOR", "");
    bool on_terminal = true;
    ReportStyle style;
    with_stdout_on_terminal([&] {
      on_terminal = color_enabled();
      style = report_style();
    });
    EXPECT_FALSE(on_terminal) << "an empty NO_COLOR still turns colour off";
    EXPECT_EQ(style, (ReportStyle{.color = false, .escape_controls = true}));
  }
  // Standard output is a file or a pipe under the test runner.
  if (!isatty(STDOUT_FILENO)) {
    // Clearing NO_COLOR leaves the missing terminal as the only reason for colour to be off.
    const ScopedEnv no_color("NO_COLOR", nullptr);
    EXPECT_FALSE(color_enabled());
    EXPECT_FALSE(report_style().escape_controls);
  }
}

TEST(PaintBySeverity, ColourPerSeverity) {
  // Codes 31, 33 and 36 select red, yellow and cyan; 0 resets.
  EXPECT_EQ(paint_by_severity(Severity::Error, "1:2", true), "\x1b[31m1:2\x1b[0m");
  EXPECT_EQ(paint_by_severity(Severity::Warning, "1:2", true), "\x1b[33m1:2\x1b[0m");
  EXPECT_EQ(paint_by_severity(Severity::Suggestion, "1:2", true), "\x1b[36m1:2\x1b[0m");
  EXPECT_EQ(paint_by_severity(Severity::Error, "1:2", false), "1:2");
  EXPECT_EQ(bold_when_color(false, "x"), "x");
  EXPECT_EQ(dim_when_color(false, "x"), "x");
}

}  // namespace
}  // namespace quorvel::cli
