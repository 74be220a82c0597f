/*
 * Runs the wizard on a real terminal: it checks the terminal and loads the seed, then alternates
 * between drawing the state and applying one event, and builds the project once the last answer is
 * in. SetupWizard carries what these steps share, from the answers to the transcript on screen.
 * wizard_handle_event only reports what should happen; the loop acts on it. Finishing does not
 * leave the loop, so the finish screen gets drawn and a later key closes it.
 */
#include "setup/wizard.h"

#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "flow/judge_selection.h"
#include "setup/ai_choice.h"
#include "setup/project_config.h"
#include "setup/setup_texts.h"
#include "setup/wizard_flow.h"
#include "setup/wizard_screen.h"
#include "term/tty.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;
using term::Span;
using term::Style;

// Runs after the new configuration is built, so a failed build leaves the older file alone.
// Without an explicit yes the file stays.
core::Status<> settle_legacy_file(SetupWizard& wizard) {
  if (!wizard.init_seed.legacy) return core::Ok{};
  if (wizard.remove_legacy != true) {
    wizard_push_note(wizard, kKeptLegacy);
    return core::Ok{};
  }
  std::error_code ec;
  // remove() returns false without an error when nothing was there; that is turned into "no such
  // file" so that the user is not told of a removal that did not happen.
  if (!fs::remove(wizard.init_seed.legacy_path, ec) || ec) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return core::fail_message(remove_error_text(wizard.init_seed.legacy_path, ec));
  }
  wizard_push_note(wizard, kRemovedLegacy);
  return core::Ok{};
}

void push_finish_screen(SetupWizard& wizard, const InitOutcome& outcome) {
  wizard.transcript.push_back({term::Line{}, std::nullopt});
  for (const std::string& path : outcome.created) {
    wizard.transcript.push_back(
        {term::Line{{Span{"  "}, Span{"created ", term::fg(term::kSuccess)}, Span{path}}}, std::nullopt});
  }
  wizard.transcript.push_back({term::Line{}, std::nullopt});
  wizard.transcript.push_back(
      {term::marker_line(Span{"Setup complete", Style{.add = term::kBold}}, " \u00b7 opening quorvel\u2026"),
       std::nullopt});
  for (std::string_view text : {"  Edit .quorvel/config.json any time to adjust settings.", "  Press any key to continue."}) {
    wizard.transcript.push_back({term::Line{{Span{std::string(text), term::fg(term::kDim)}}}, std::nullopt});
  }
}

}  // namespace

core::Status<> finish_setup_wizard(SetupWizard& wizard) {
  // The acknowledgement given up front also covers a local model picked inside the wizard, not
  // just a preset one; a hosted choice is left as it is.
  if (wizard.acknowledge_local && wizard.ai_choice && flow::is_local_model(wizard.ai_choice->spec)) {
    wizard.ai_choice->local_acknowledged = true;
  }
  const InitAnswers answers{.ai = wizard.ai_choice,
                            .judge_enabled = wizard.judge_enabled,
                            .judge_floor = wizard.floor_override,
                            .markdown = wizard.markdown,
                            .starter_rules = wizard.starter_rules};
  auto outcome = build_init_config(wizard.root, answers, wizard.init_seed.seed, wizard.user_dirs);
  if (!outcome) return core::fail(outcome.error());
  wizard.transcript.push_back({term::Line{}, std::nullopt});
  if (outcome->notes) {
    // One note per line: a line feed inside a drawn line would be dropped.
    std::string_view notes = *outcome->notes;
    // "a\nb" gives the note "a" here and leaves "b", which has no line feed, for the call after
    // the loop.
    for (std::size_t end; (end = notes.find('\n')) != std::string_view::npos; notes.remove_prefix(end + 1)) {
      wizard_push_note(wizard, notes.substr(0, end));
    }
    wizard_push_note(wizard, notes);
  }
  // A failure here ends the wizard with an error but does not undo the build above.
  if (auto settled = settle_legacy_file(wizard); !settled) return settled;
  push_finish_screen(wizard, *outcome);
  // From here on a key other than Ctrl-C or Ctrl-Q yields Closed, and the loop then returns the
  // outcome set below.
  wizard.finished = true;
  wizard.outcome = WizardOutcome::Completed;
  wizard.step = WizardStep::Done;
  return core::Ok{};
}

core::Result<WizardOutcome> setup_wizard_loop(SetupWizard& wizard, term::Backend& backend, std::string_view version) {
  while (true) {
    // The whole frame is drawn anew from the state before each wait, so a handler only has to
    // change the wizard.
    auto drawn = term::draw_frame(backend, [&](term::Buffer& frame) { render_setup_wizard(wizard, version, frame); });
    if (!drawn) return core::fail(drawn.error());
    auto event = backend.read_event();
    if (!event) return core::fail(event.error());
    switch (wizard_handle_event(wizard, *event)) {
      case WizardReaction::Continue: break;
      case WizardReaction::Finish:
        if (auto finished = finish_setup_wizard(wizard); !finished) return core::fail(finished.error());
        break;
      case WizardReaction::Skipped: return WizardOutcome::Skipped;
      case WizardReaction::Cancelled: return WizardOutcome::Cancelled;
      case WizardReaction::Closed: return wizard.outcome;
    }
  }
}

core::Result<WizardOutcome> run_setup_wizard(const std::optional<WizardPreset>& preset, std::string_view version) {
  // Both are needed: keys come from the one and frames go to the other.
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
    return core::fail_message("setup requires an interactive terminal");
  }
  std::error_code ec;
  const fs::path root = fs::current_path(ec);
  if (ec) return core::fail_message(ec.message());
  std::optional<AiChoice> preset_choice;
  if (preset && preset->ai) {
    auto resolved = resolve_ai_choice(*preset->ai);
    if (!resolved) return core::fail(resolved.error());
    preset_choice = std::move(*resolved);
  }
  // Without a preset both options are off and, further down, the wizard counts as a first run,
  // which starts at the welcome question.
  const bool force = preset && preset->force;
  const bool acknowledge_local = preset && preset->acknowledge_local;
  auto seed = load_init_seed(root, force);
  if (!seed) return core::fail(seed.error());

  // Raw mode, the alternate screen and bracketed paste; the terminal object
  // puts them back when it is restored or destroyed, on every way out.
  auto tty = term::Tty::open(STDIN_FILENO, STDOUT_FILENO);
  if (!tty) return core::fail(tty.error());
  SetupWizard wizard = wizard_seed_from_config(root, std::move(*seed), std::move(preset_choice), acknowledge_local,
                                               /*first_run=*/!preset, config::credential_dirs());
  // Kept in a variable until the terminal is restored, so the caller can print an error to the
  // ordinary screen.
  auto outcome = setup_wizard_loop(wizard, **tty, version);
  (*tty)->restore();
  return outcome;
}

}  // namespace quorvel::setup
