#include "cli/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/lint_input.h"
#include "cli/lint_command.h"
#include "cli/rules_command.h"
#include "cli/version.h"
#include "config/discovery.h"
#include "learn/learn.h"
#include "setup/setup.h"
#include "tui/tui.h"

namespace quorvel::cli {

namespace {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

// `quorvel` alone on a terminal: the first-run setup when no configuration file
// exists anywhere, then the interactive terminal.
Outcome run_interactive() {
  auto found = discover_from_working_folder();
  if (!found) return core::fail(found.error());
  if (found->config_dir) return tui::run_tui();
  auto wizard = setup::run_setup_wizard(std::nullopt);
  if (!wizard) return core::fail(wizard.error());
  if (*wizard == setup::WizardEnd::Cancelled) return 0;
  return tui::run_tui();
}

Outcome run_init_command(const Init& init) {
  if (!init.yes && is_terminal(STDIN_FILENO) && is_terminal(STDOUT_FILENO)) {
    auto wizard = setup::run_setup_wizard(
        setup::SetupPreset{.ai = init.ai, .force = init.force, .acknowledge_local = init.acknowledge_local});
    if (!wizard) return core::fail(wizard.error());
    if (*wizard == setup::WizardEnd::Completed) return tui::run_tui();
    return 1;
  }
  return setup::run_init(init.yes, init.force, init.ai, init.acknowledge_local);
}

Outcome run_subcommand(const Cli& cli, const Command& command) {
  return std::visit(
      [&](const auto& chosen) -> Outcome {
        using Chosen = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<Chosen, Learn>) {
          return learn::run_learn(chosen.path, chosen.out, chosen.model);
        } else if constexpr (std::is_same_v<Chosen, Rules>) {
          if (!chosen.command) return run_rules_listing(cli);
          const Test& test = std::get<Test>(*chosen.command);
          return run_rules_test(test.path, test.judge, test.offline);
        } else if constexpr (std::is_same_v<Chosen, SelfUpdate>) {
          return setup::self_update(version(), chosen.check, chosen.force, chosen.version);
        } else {
          return run_init_command(chosen);
        }
      },
      command);
}

}  // namespace

Outcome run(Cli cli, bool bare_call) {
  if (bare_call && is_terminal(STDIN_FILENO)) return run_interactive();
  if (cli.command) return run_subcommand(cli, *cli.command);
  return run_lint_command(cli);
}

core::Status<> write_stdout(std::string_view bytes) {
  errno = 0;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (written && std::fflush(stdout) == 0) return core::Ok{};
  // A stream error without errno (rare) still has to read as a failure.
  const int code = errno != 0 ? errno : EIO;
  return core::fail_message("failed to write stdout: " + std::error_code(code, std::system_category()).message());
}

void write_stderr_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace quorvel::cli
