/*
 * Runs the interactive session from terminal setup to exit code. run_tui opens the terminal,
 * builds the app, hands both to the event loop, then restores the terminal and passes on what the
 * lints held back. The order matters: held text may reach standard error only once the screen is
 * gone.
 */
#include "tui/tui.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "config/discovery.h"
#include "flow/judge_selection.h"
#include "flow/rule_registry.h"
#include "term/tty.h"
#include "tui/frame.h"

namespace quorvel::tui {

namespace fs = std::filesystem;

namespace {

// The configuration file the banner names: the project's newer file when it
// exists, else its older one; when the folder holds neither, it is the folder
// of the user-level file, and that file is named.
std::string config_file_of(const fs::path& base) {
  // Passed to the checks so that they do not throw; a path that cannot be queried counts as
  // absent. With none of the three files present, the older project name is returned.
  std::error_code error;
  const fs::path newer = base / ".quorvel" / "config.json";
  if (fs::is_regular_file(newer, error)) return newer.string();
  const fs::path older = base / "quorvel.config.json";
  const fs::path user_level = base / "config.json";
  if (!fs::is_regular_file(older, error) && fs::is_regular_file(user_level, error)) return user_level.string();
  return older.string();
}

}  // namespace

core::Result<TuiApp> new_tui_app(std::string_view version) {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return core::fail_message(error.message());
  // The dispatcher discovered the configuration before and has shown its warnings.
  auto found = config::discover_config(cwd);
  if (!found) return core::fail(std::move(found).error().error);
  auto built = flow::build_rule_registry(found->options, found->config_dir, {});
  if (!built) return core::fail(built.error());
  auto choice = flow::resolve_judge_model(std::nullopt, false, found->options);
  if (!choice) return core::fail(choice.error());
  // Stays empty unless the choice holds a model name, and the banner shows the judge as off in
  // that case.
  std::optional<std::string> model;
  if (const auto* spec = std::get_if<std::string>(&*choice)) model = *spec;
  // Filled before the return below, because it counts the rules in the registry that the return
  // moves away.
  BannerInfo banner{
      .version = std::string(version),
      .cwd = cwd.string(),
      .config_path = found->config_dir ? std::optional(config_file_of(*found->config_dir)) : std::nullopt,
      .rule_count = core::registry_rules(built->registry).size(),
      .judge_on = model.has_value(),
  };
  return new_app_state(found->options, std::move(built->registry), std::move(model), std::move(banner));
}

core::Outcome tui_event_loop(TuiApp& app, term::Backend& backend) {
  while (true) {
    // Drawing comes before waiting, so the first screen appears without a key press and each
    // event's effect shows before the next read.
    auto drawn = term::draw_frame(backend, [&](term::Buffer& frame) { draw_tui_frame(frame, app); });
    if (!drawn) return core::fail(drawn.error());
    auto event = backend.read_event();
    if (!event) return core::fail(event.error());
    if (auto code = handle_event(app, *event)) return *code;
  }
}

core::Outcome run_tui(std::string_view version, core::Warnings& warnings) {
  if (::isatty(STDOUT_FILENO) != 1) return core::fail_message("TUI requires an interactive terminal");
  auto tty = term::Tty::open(STDIN_FILENO, STDOUT_FILENO);
  if (!tty) return core::fail(tty.error());
  // Lives outside the lambda because the app is destroyed when the lambda returns.
  std::string held;
  // Every return inside the lambda leads to the restore below it, including a failed app setup.
  // Held text and warnings are collected even when the loop ends with an error.
  core::Outcome outcome = [&]() -> core::Outcome {
    auto app = new_tui_app(version);
    if (!app) return core::fail(app.error());
    core::Outcome ended = tui_event_loop(*app, **tty);
    held = std::move(app->held_diagnostics);
    for (core::Warning& warning : app->held_warnings) warnings.push_back(std::move(warning));
    return ended;
  }();
  (*tty)->restore();
  if (!held.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, held.data(), held.size());
  }
  return outcome;
}

}  // namespace quorvel::tui
