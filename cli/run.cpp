/*
 * Picks the one command a parsed command line stands for and runs it. run looks for a bare call on
 * a terminal first, then for a subcommand, and otherwise lints. Subcommands are told apart by the
 * type held in the Command variant. The bare call and the init wizard can both lead on to
 * open_interface, which is why that step is a function of its own.
 */
#include "cli/run.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/lint_command.h"
#include "cli/output.h"
#include "cli/rules_command.h"
#include "cli/style.h"
#include "cli/version.h"
#include "config/discovery.h"
#include "learn/learn.h"
#include "setup/line_setup.h"
#include "setup/setup.h"
#include "setup/wizard.h"
#include "tui/tui.h"

namespace quorvel::cli {

namespace {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

// The interactive terminal; the warnings of its lints are shown once it is gone.
Outcome open_interface() {
  core::Warnings later;
  Outcome outcome = tui::run_tui(version(), later);
  // Comes before the return, so the warnings appear after a failed session too.
  show_warnings(later);
  return outcome;
}

// `quorvel` alone on a terminal: the first-run setup when no configuration file
// exists anywhere, then the interactive terminal.
Outcome run_interactive() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return core::fail_message(error.message());
  auto found = config::discover_config(cwd);
  if (!found) {
    show_warnings(found.error().warnings);
    return core::fail(found.error().error);
  }
  show_warnings(found->warnings);
  // A configuration folder means there is nothing left to set up, so the wizard is passed over.
  if (found->config_dir) return open_interface();
  auto wizard = setup::run_setup_wizard(std::nullopt, version());
  if (!wizard) return core::fail(wizard.error());
  // Cancelling here gives 0, whereas in run_init_command, where the setup was asked for by name,
  // it gives 1.
  if (*wizard == setup::WizardOutcome::Cancelled) return 0;
  return open_interface();
}

Outcome run_init_command(const Init& init) {
  // The wizard needs a terminal at both ends. With --yes, piped input or redirected output, the
  // call goes to run_init instead.
  if (!init.yes && is_terminal(STDIN_FILENO) && is_terminal(STDOUT_FILENO)) {
    auto wizard = setup::run_setup_wizard(
        setup::WizardPreset{.ai = init.ai, .force = init.force, .acknowledge_local = init.acknowledge_local},
        version());
    if (!wizard) return core::fail(wizard.error());
    if (*wizard == setup::WizardOutcome::Completed) return open_interface();
    return 1;
  }
  return setup::run_init(
      {.yes = init.yes, .force = init.force, .ai = init.ai, .acknowledge_local = init.acknowledge_local},
      color_enabled());
}

Outcome run_subcommand(const Cli& cli, const Command& command) {
  return std::visit(
      [&](const auto& chosen) -> Outcome {
        using Chosen = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<Chosen, Learn>) {
          return learn::run_learn(chosen.path, chosen.out, chosen.model);
        } else if constexpr (std::is_same_v<Chosen, Rules>) {
          if (!chosen.command) return run_rules_listing(cli);
          const RulesTest& test = std::get<RulesTest>(*chosen.command);
          return run_rules_test(test.path, test.judge, test.offline);
        } else if constexpr (std::is_same_v<Chosen, SelfUpdate>) {
          return setup::self_update(version(), chosen.check, chosen.force, chosen.version);
        } else {
          // Takes every type not matched above, which must therefore be Init. A new alternative in
          // Command needs its own branch before this one.
          return run_init_command(chosen);
        }
      },
      command);
}

}  // namespace

Outcome run(Cli cli, bool bare_call) {
  // A bare call with piped input falls through and, having no subcommand, ends in the lint.
  if (bare_call && is_terminal(STDIN_FILENO)) return run_interactive();
  if (cli.command) return run_subcommand(cli, *cli.command);
  return run_lint_command(cli);
}

}  // namespace quorvel::cli
