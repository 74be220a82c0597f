#include "tui/tui.h"

#include <unistd.h>

namespace quorvel::tui {

core::Outcome run_tui() {
  if (isatty(STDIN_FILENO) != 1) return core::fail_message("TUI requires an interactive terminal");
  return core::fail_message(
      "the interactive terminal is not available in this build — lint a file with `quorvel FILE`");
}

}  // namespace quorvel::tui
