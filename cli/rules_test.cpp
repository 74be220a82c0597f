/*
 * Runs the examples written in rule files and counts them as passed, failed or skipped. test_rules
 * discovers the configuration, lists the files and picks the judge model; a failure up to there
 * ends the run before any rule is tested. Then test_rule_file takes one file at a time, builds a
 * registry from it and sends its examples to the local lint or to the judge. A TestReport carries
 * the tally and the first write error through these steps, and one JudgeSession is shared by the
 * files. The tally decides the exit code after the output is flushed.
 */
#include "cli/rules_test.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/output.h"
#include "cli/rules_command.h"
#include "cli/terminal_text.h"
#include "config/discovery.h"
#include "core/judged_lint.h"
#include "core/lint.h"
#include "core/package.h"
#include "core/package_manifest.h"
#include "core/rule_file.h"
#include "flow/judge_selection.h"

namespace quorvel::cli {

namespace {

namespace fs = std::filesystem;

// A rule with this engine is tested through its flag and pass examples; with another engine,
// through its bad and good ones.
constexpr std::string_view kInferentialEngine = "inferential";

// Returns nothing, so the printing helpers need no error path. Only the first errno is kept, and
// test_rules looks at it after each file.
void write_out(TestReport& report, std::string_view text) {
  if (auto written = write_stream(report.out, text); !written && report.write_error == 0) {
    report.write_error = written.error();
  }
}

// The judge of one run: opened the first time an inferential rule asks for it,
// and never retried once opening failed.
class JudgeSession {
 public:
  JudgeSession(std::optional<std::string> model, std::optional<float> floor, judge::SpecSource source,
               const RulesTestIo& io)
      : model_(std::move(model)), floor_(floor), source_(source), io_(io) {}

  // Has to be true before judge() is called, which dereferences the model without a check of its
  // own.
  bool has_model() const { return model_.has_value(); }

  // Null when the judge could not be opened; the warning is written once.
  OpenedJudge* judge() {
    if (!tried_) {
      // Marks the attempt, not its success. With ten inferential rules and a judge that cannot be
      // opened, the first call warns and the other nine return null at once.
      tried_ = true;
      auto opened = io_.judge_opener(*model_, floor_, source_);
      if (opened) {
        show_warnings(opened->warnings, io_.err);
        opened_ = std::move(*opened);
      } else {
        warn(fmt::format("judge unavailable ({}); skipping inferential examples", opened.error().message), io_.err);
      }
    }
    // Points at the session's own member, so callers borrow it and must not keep it beyond the
    // session.
    return opened_ ? &*opened_ : nullptr;
  }

 private:
  std::optional<std::string> model_;
  std::optional<float> floor_;
  judge::SpecSource source_;
  // A reference, so the RulesTestIo has to outlive the session.
  const RulesTestIo& io_;
  bool tried_ = false;
  std::optional<OpenedJudge> opened_;
};

// One folder's rule files, or the one file named. A package folder lists its
// "rules" folder.
core::Result<std::vector<fs::path>> find_rule_files(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    // A file named directly must pass the same extension test as a folder entry, so naming
    // "style.yaml" itself ends in this message.
    if (is_rule_file_path(path)) return std::vector<fs::path>{path};
    return core::fail_message(fmt::format("no rule files found in {}", path.string()));
  }
  if (!fs::is_directory(path, ec)) {
    return core::fail_message(fmt::format("failed to read {}: no such file or directory", path.string()));
  }
  // Both parts are needed: a folder with a manifest but no "rules" folder is listed itself.
  // Subfolders are not entered in either case.
  const bool is_package = fs::is_regular_file(path / "style.yaml", ec) && fs::is_directory(path / "rules", ec);
  const fs::path listed = is_package ? path / "rules" : path;
  fs::directory_iterator listing(listed, ec);
  if (ec) return core::fail_message(fmt::format("failed to read {}: {}", listed.string(), ec.message()));
  // Collected first and sorted below, because a directory iterator gives its entries in no fixed
  // order and the report should read the same on each run.
  std::vector<fs::path> files;
  while (auto file = first_rule_file_entry(listing)) files.push_back(std::move(*file));
  if (files.empty()) return core::fail_message(fmt::format("no rule files found in {}", listed.string()));
  // path's ordering compares component by component.
  std::sort(files.begin(), files.end());
  return files;
}

// The name in the manifest beside the file or one folder up, else "test".
std::string package_name_for(const fs::path& file) {
  const fs::path folder = file.parent_path();
  // The nearer manifest wins. For "pkg/rules/a.md" it tries "pkg/rules/style.yaml", then
  // "pkg/style.yaml". One that cannot be read or parsed is passed over without a message.
  for (const fs::path& manifest_path : {folder / "style.yaml", folder.parent_path() / "style.yaml"}) {
    auto text = core::read_utf8_file(manifest_path, manifest_path.string());
    if (!text) continue;
    auto manifest = core::parse_package_manifest(manifest_path.string(), *text);
    if (manifest) return std::move(manifest->name);
  }
  return "test";
}

bool has_finding_of(const core::LintResult& result, std::string_view rule_id) {
  return std::any_of(result.findings.begin(), result.findings.end(),
                     [&](const core::Finding& finding) { return finding.rule_id == rule_id; });
}

void run_local_examples(TestReport& report, const core::RuleEntry& entry, const core::RuleRegistry& registry,
                        const core::LintOptions& options) {
  const std::string& rule_id = entry.rule.id;
  // One skip keeps a rule without examples visible in the totals without failing the run.
  if (entry.def.examples.empty()) {
    print_skipped_example(report, "examples", "rule declares no examples");
    return;
  }
  // Each example gives two verdicts under one index, so two examples print bad[0], good[0], bad[1]
  // and good[1] and add 4 to the tally.
  for (std::size_t i = 0; i < entry.def.examples.size(); ++i) {
    const core::RuleExample& example = entry.def.examples[i];
    const core::LintResult bad = core::lint_text(example.bad, options, registry);
    report_example_outcome(report, fmt::format("bad[{}]", i),
                           has_finding_of(bad, rule_id)
                               ? ExampleOutcome(ExamplePass{})
                               : ExampleFail{fmt::format("expected at least one {} finding, got none", rule_id)});
    const core::LintResult good = core::lint_text(example.good, options, registry);
    report_example_outcome(report, fmt::format("good[{}]", i),
                           has_finding_of(good, rule_id)
                               ? ExampleOutcome(ExampleFail{fmt::format("expected no {} finding, got {}", rule_id,
                                                                        good.findings.size())})
                               : ExamplePass{});
  }
}

// A judge example that drew no finding of the rule is no verdict when chunks
// failed: the judge may simply not have answered.
std::optional<ExampleSkip> failed_chunks_skip(const core::LintResult& result) {
  // Nothing comes back when there is no judge summary or no chunk failed, and the caller then
  // gives its own verdict. One failed chunk of four is enough for a skip.
  if (!result.judge || result.judge->chunks_failed == 0) return std::nullopt;
  return ExampleSkip{
      fmt::format("judge failed on {} of {} chunks", result.judge->chunks_failed, result.judge->chunks)};
}

// A judged lint that could not run at all (no digests) is no verdict either.
ExampleSkip unjudged_skip(std::string_view why) { return ExampleSkip{fmt::format("judge unavailable ({})", why)}; }

ExampleOutcome judge_flag_example(OpenedJudge& judge, std::string_view text, const std::string& rule_id,
                                  const core::RuleRegistry& registry, const core::LintOptions& options) {
  const auto judged = core::lint_text_with_judge_silent(text, options, registry, *judge.judge, judge.cache.get());
  if (!judged) return unjudged_skip(judged.error());
  const core::LintResult& result = *judged;
  // Looked at before the failed chunks: a finding from a chunk that answered proves the flag,
  // whatever happened to the others. Without a finding, a failed chunk turns the fail into a skip.
  if (has_finding_of(result, rule_id)) return ExamplePass{};
  if (auto skip = failed_chunks_skip(result)) return *skip;
  return ExampleFail{fmt::format("expected the judge to flag {}, got no finding", rule_id)};
}

ExampleOutcome judge_pass_example(OpenedJudge& judge, std::string_view text, const std::string& rule_id,
                                  const core::RuleRegistry& registry, const core::LintOptions& options) {
  const auto judged = core::lint_text_with_judge_silent(text, options, registry, *judge.judge, judge.cache.get());
  if (!judged) return unjudged_skip(judged.error());
  const core::LintResult& result = *judged;
  // A finding is a fail even if some chunks failed, since text that must pass was flagged. The
  // absence of one counts as a pass only when no chunk failed, as the flag could have come from
  // the chunk that is missing.
  if (has_finding_of(result, rule_id)) {
    return ExampleFail{fmt::format("expected no {} finding, but the judge flagged it", rule_id)};
  }
  if (auto skip = failed_chunks_skip(result)) return *skip;
  return ExamplePass{};
}

// Counts each example, not the rule: two flag and three pass examples add 5 to the skipped total.
// A rule with neither adds nothing.
void skip_judged_examples(TestReport& report, const core::RuleDef& def, std::string_view reason) {
  for (std::size_t i = 0; i < def.flag_examples.size(); ++i) {
    print_skipped_example(report, fmt::format("flag[{}]", i), reason);
  }
  for (std::size_t i = 0; i < def.pass_examples.size(); ++i) {
    print_skipped_example(report, fmt::format("pass[{}]", i), reason);
  }
}

void run_judged_examples(TestReport& report, const core::RuleEntry& entry, const core::RuleRegistry& registry,
                         const core::LintOptions& options, JudgeSession& session) {
  // Comes before session.judge(), which relies on the model. The model is absent without --judge
  // and with --offline.
  if (!session.has_model()) {
    skip_judged_examples(report, entry.def, "inferential; run with --judge");
    return;
  }
  // The first inferential rule to get here opens the judge, so a run over local rules alone never
  // does.
  OpenedJudge* judge = session.judge();
  if (judge == nullptr) {
    skip_judged_examples(report, entry.def, "judge unavailable");
    return;
  }
  const std::string& rule_id = entry.rule.id;
  for (std::size_t i = 0; i < entry.def.flag_examples.size(); ++i) {
    report_example_outcome(report, fmt::format("flag[{}]", i),
                           judge_flag_example(*judge, entry.def.flag_examples[i], rule_id, registry, options));
  }
  for (std::size_t i = 0; i < entry.def.pass_examples.size(); ++i) {
    report_example_outcome(report, fmt::format("pass[{}]", i),
                           judge_pass_example(*judge, entry.def.pass_examples[i], rule_id, registry, options));
  }
}

void report_load_failure(TestReport& report, const core::RuleLoadError& error) {
  // Counted like an example named "load", so a broken file makes the exit code 1 while the
  // remaining files still run.
  report_example_outcome(report, "load", ExampleFail{core::display_load_error(error)});
}

void test_rule_file(TestReport& report, const fs::path& file, const core::LintOptions& options,
                    JudgeSession& session) {
  const std::string display = file.string();
  auto def = core::load_rule_file(file);
  if (!def) {
    // No rule id is known yet, so the path serves as the heading.
    write_out(report, shown_text(report.style.escape_controls, display) + "\n");
    report_load_failure(report, def.error());
    return;
  }
  const std::string package_name = package_name_for(file);
  // Made while `def` still holds its id; the definition is moved into `defs` below and must not be
  // read from `def` after that.
  const std::string rule_id = fmt::format("{}/{}", package_name, def->id);
  write_out(report, bold_when_color(report.style.color, shown_text(report.style.escape_controls, rule_id)) + "\n");

  // The rule's own package, built in memory from the definition just read: no
  // staging folder on disk that another user could plant files in, and
  // nothing to clean up.
  std::vector<std::pair<std::string, core::RuleDef>> defs;
  defs.emplace_back(display, std::move(*def));
  auto package = core::assemble_package(package_name, std::move(defs));
  if (!package) {
    report_load_failure(report, package.error());
    return;
  }
  const core::RuleRegistry& registry = *package;
  // Only one definition went in, so the front entry is the rule under test. Both references point
  // into `package`, which lives until the examples are done.
  const core::RuleEntry& entry = registry.entries.front();
  if (entry.def.engine == kInferentialEngine) {
    run_judged_examples(report, entry, registry, options, session);
  } else {
    run_local_examples(report, entry, registry, options);
  }
}

// The judge model of `--judge`, with the local-model note when it applies;
// none without --judge or with --offline.
core::Result<std::optional<std::string>> choose_judge_model(const std::optional<std::string>& judge, bool offline,
                                                            const core::LintOptions& options, std::FILE* err) {
  // A success holding no model, not a failure: the run goes on and skips the judged examples.
  // --offline wins over --judge.
  if (!judge || offline) return std::optional<std::string>();
  auto model = flow::judge_model_from_options(judge, options);
  if (!model) return core::fail(model.error());
  // The lookup can succeed without yielding a model, hence the second test. The note goes to the
  // error stream and stays out of the report.
  if (*model) {
    if (auto note = flow::local_model_note(options, **model)) show_warning(*note, err);
  }
  return model;
}

}  // namespace

void print_example_verdict(TestReport& report, std::string_view label, std::optional<std::string_view> detail) {
  const bool color = report.style.color;
  // Only an absent detail is a pass; an empty one still counts as a failure.
  if (!detail) {
    report.tally.passed += 1;
    write_out(report, fmt::format("  {} {}\n", color ? styled(kGreen, "pass") : "pass", label));
    return;
  }
  report.tally.failed += 1;
  // The detail can quote text from a rule file, so it is escaped when the style asks for it; the
  // labels are made by the runners above and are printed as they are.
  write_out(report, fmt::format("  {} {} — {}\n", color ? styled(kRed, "FAIL") : "FAIL", label,
                                shown_text(report.style.escape_controls, *detail)));
}

void print_skipped_example(TestReport& report, std::string_view label, std::string_view reason) {
  report.tally.skipped += 1;
  write_out(report, fmt::format("  {} {} ({})\n", report.style.color ? styled(kYellow, "skip") : "skip", label,
                                shown_text(report.style.escape_controls, reason)));
}

void report_example_outcome(TestReport& report, std::string_view label, const ExampleOutcome& outcome) {
  if (const auto* failed = std::get_if<ExampleFail>(&outcome)) {
    print_example_verdict(report, label, failed->detail);
  } else if (const auto* skipped = std::get_if<ExampleSkip>(&outcome)) {
    print_skipped_example(report, label, skipped->reason);
  } else {
    print_example_verdict(report, label, std::nullopt);
  }
}

bool is_rule_file_path(const fs::path& path) { return core::has_md_extension(path.filename().string()); }

std::optional<fs::path> first_rule_file_entry(fs::directory_iterator& listing) {
  while (listing != fs::directory_iterator()) {
    // Copied before the step, because incrementing replaces the entry the path belongs to.
    fs::path path = listing->path();
    std::error_code ec;
    listing.increment(ec);
    // Ends the listing for the next round only; the path already copied is still tested and may be
    // returned.
    if (ec) listing = fs::directory_iterator();
    if (is_rule_file_path(path)) return path;
  }
  return std::nullopt;
}

Outcome test_rules(const fs::path& path, const std::optional<std::string>& judge, bool offline, const fs::path& cwd,
                   const RulesTestIo& io) {
  auto found = config::discover_config(cwd);
  if (!found) {
    show_warnings(found.error().warnings, io.err);
    return core::fail(found.error().error);
  }
  show_warnings(found->warnings, io.err);
  // Done before the model is chosen, so a wrong path is reported without a note about the model
  // first.
  auto files = find_rule_files(path);
  if (!files) return core::fail(files.error());
  auto model = choose_judge_model(judge, offline, found->options, io.err);
  if (!model) return core::fail(model.error());

  // Examples lint as plain text with every rule on and no overrides; only the
  // judge settings (model, floor) carry over from the configuration.
  core::LintOptions example_options;
  example_options.judge = found->options.judge;
  const std::optional<float> floor = example_options.judge ? example_options.judge->floor : std::nullopt;
  // Worked out before the next statement moves the model into the session. Without a model the
  // value has no effect, since run_judged_examples then never asks for a judge.
  const judge::SpecSource source =
      *model ? flow::judge_model_source(judge, **model) : judge::SpecSource::Project;
  JudgeSession session(std::move(*model), floor, source, io);

  TestReport report{.out = io.out, .style = io.style};
  for (const fs::path& file : *files) {
    test_rule_file(report, file, example_options, session);
    // After a failed write the verdicts can no longer be read in full, so the remaining files are
    // not tested.
    if (report.write_error != 0) break;
  }
  write_out(report, fmt::format("\nrules test: {} passed, {} failed, {} skipped\n", report.tally.passed,
                                report.tally.failed, report.tally.skipped));
  // Buffered text may fail only here, on a full disk for instance, so the run cannot count as
  // written before the flush. An earlier error is kept because it came first.
  if (auto flushed = flush_stream(report.out); !flushed && report.write_error == 0) {
    report.write_error = flushed.error();
  }
  // Outranks the tally: even with failed examples the caller gets this message and not exit code
  // 1, as the printed report may be incomplete.
  if (report.write_error != 0) {
    return core::fail_message(fmt::format("failed to write stdout: {}", std::strerror(report.write_error)));
  }
  // Skips do not count: 3 passed, 0 failed and 4 skipped give 0.
  return report.tally.failed > 0 ? 1 : 0;
}

Outcome run_rules_test(const fs::path& path, const std::optional<std::string>& judge, bool offline) {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return core::fail_message(error.message());
  // Output, error stream and judge opener keep their defaults; a caller of test_rules can replace
  // each of them.
  return test_rules(path, judge, offline, cwd, RulesTestIo{.style = report_style()});
}

}  // namespace quorvel::cli
