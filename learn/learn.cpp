/*
 * Runs the command from configuration to exit code: it finds the configuration for the current
 * directory, loads the corpus, settles which model to use and hands everything to mine_rules. A
 * failure in a step before mine_rules ends the run before the report begins. Warnings go to
 * standard error and the report to standard output, so the two can be redirected apart.
 */
#include "learn/learn.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "config/discovery.h"
#include "config/user_folders.h"
#include "core/lint_options.h"
#include "core/terminal_escape.h"
#include "flow/judge_selection.h"
#include "judge/model_spec.h"
#include "learn/corpus.h"
#include "learn/mine.h"
#include "learn/report_out.h"

namespace quorvel::learn {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoModel =
    "quorvel learn needs an AI model but none is configured — run `quorvel init` to choose one (hosted providers "
    "recommended), or pass an explicit --model <spec> (e.g. --model anthropic:<model>)";

// Standard error carries only what comes before the report: configuration
// warnings, the local-model note and a withheld key.
void show(const core::Warning& warning) {
  const char* prefix = warning.kind == core::WarningKind::Note ? "quorvel: note: " : "quorvel: warning: ";
  std::fputs(fmt::format("{}{}\n", prefix, core::escape_control_chars(warning.text)).c_str(), stderr);
}

void show_all(const core::Warnings& warnings) {
  for (const core::Warning& warning : warnings) show(warning);
}

// A model from the command line or the user's own configuration is trusted
// with the user's keys; one that only a project configuration names may have
// come with a cloned repository.
judge::SpecSource source_of(bool from_flag, const std::string& spec) {
  if (from_flag) return judge::SpecSource::User;
  const auto user_file = config::locate_quorvel_file("config.json");
  if (!user_file) return judge::SpecSource::Project;
  auto user_options = config::read_config_file(*user_file);
  // The comparison is by the spec itself and not by where it was found: if the project and the
  // user's own configuration name the same spec, it counts as the user's. A missing or unreadable
  // user file leaves the answer at Project.
  if (user_options && core::ai_model_for(*user_options, "learn") == spec) return judge::SpecSource::User;
  return judge::SpecSource::Project;
}

}  // namespace

core::Outcome run_learn(const fs::path& path, const fs::path& out, const std::optional<std::string>& model) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return core::fail_message(ec.message());
  auto found = config::discover_config(cwd);
  if (!found) {
    // The returned error does not include the warnings gathered up to the failure, so they are
    // shown here.
    show_all(found.error().warnings);
    return core::fail(found.error().error);
  }
  show_all(found->warnings);
  auto corpus = load_corpus(path);
  if (!corpus) return core::fail(corpus.error());
  const std::optional<std::string> spec = model ? model : core::ai_model_for(found->options, "learn");
  if (!spec) return core::fail_message(std::string(kNoModel));
  if (auto note = flow::local_model_note(found->options, *spec)) show(*note);
  auto parsed = judge::parse_model_spec(*spec, source_of(model.has_value(), *spec), "--model ");
  if (!parsed) return core::fail(parsed.error());
  if (parsed->warning) show(core::warning(*parsed->warning));

  ::flockfile(stdout);
  // The stream stays locked for the whole run, so stdio output of other threads cannot fall
  // between report lines. The result is held in a variable so that the unlock comes before the
  // return.
  StreamReport report(stdout);
  core::Outcome result = mine_rules(*corpus, display_text(path), out, *parsed->backend, parsed->model_id, report);
  ::funlockfile(stdout);
  return result;
}

}  // namespace quorvel::learn
