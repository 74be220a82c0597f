// The building blocks of a lint that the lint command shares with the rules
// listing and the interactive terminal: reading the document, building the rule
// registry, one lint (local, or judged with its warnings), and the exit-code
// test.
//
//   auto input = read_lint_input(cli.file);
//   auto registry = build_rule_registry(found.options, found.config_dir, cli.rule_dir);
//   LintResult result = lint_input(input->text, options, *registry, model, on_progress, on_finish);
//   return should_fail(result, cli.max_warnings) ? 1 : 0;
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "config/discovery.h"
#include "core/judge.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::cli {

// One document as the lint command reads it.
struct LintInput {
  std::string text;          // UTF-8; for a Word document its plain text
  bool is_stdin = false;     // FILE was "-"
  bool is_docx = false;      // FILE's extension is "docx", in any ASCII case
  bool is_markdown = false;  // FILE's extension is "md", in any ASCII case

  bool operator==(const LintInput&) const = default;
};

// Whether the text after the last dot of the path's last component equals
// `extension` ignoring ASCII case. A name whose only dot is its first character
// (".md") has no extension.
bool has_extension(std::string_view path, std::string_view extension);

// FILE "-" reads all of standard input; a ".docx" FILE is read as bytes and
// turned into its plain text; any other FILE is read as UTF-8 text. Failures:
// "failed to read stdin: {}" and "failed to read {}: {}" with FILE as typed.
core::Result<LintInput> read_lint_input(std::string_view file);

// The configuration discovered from the current working folder; discovery's
// warnings are written to standard error. A working folder that cannot be read
// fails with the operating system's text alone.
core::Result<config::ConfigDiscovery> discover_from_working_folder();

// The built-in package, then every ruleDirs folder of the file configuration (a
// relative one under `config_dir` when given), then every extra folder as
// typed. The first package that does not load or add ends the build with the
// rule-loading error's text.
core::Result<core::RuleRegistry> build_rule_registry(
    const core::LintOptions& file_options, const std::optional<std::filesystem::path>& config_dir,
    const std::vector<std::filesystem::path>& extra_dirs);

// The command line as a configuration layer: --rules as enable, --disable as
// disable, and the given markdown value; everything else absent.
core::LintOptions cli_lint_options(const Cli& cli, std::optional<bool> markdown);

using FinishFn = std::function<void()>;

// One lint. Without a model only the local tiers run and neither callback is
// called. With one, the judge is opened and `finish` is called exactly once
// after the judge pass (or after the judge failed to open), before any judge
// warning is written to standard error. The core's own warnings are written
// too, one "quorvel: warning: " line each. Cannot fail.
core::LintResult lint_input(std::string_view text, const core::LintOptions& options,
                            const core::RuleRegistry& registry,
                            const std::optional<std::string>& model,
                            const core::JudgeProgress& progress, const FinishFn& finish);

// The judged half of lint_input once the judge is open: the judged lint, then
// `finish`, then the core's warnings and, when chunks failed, one warning with
// the counts.
core::LintResult lint_with_judge(std::string_view text, const core::LintOptions& options,
                                 const core::RuleRegistry& registry, core::Judge& judge,
                                 core::JudgeCache* cache, const core::JudgeProgress& progress,
                                 const FinishFn& finish);

// The --max-warnings limit: none for "inf" exactly and for a text that is not a
// decimal number as a whole (inf, infinity and nan count, in any case).
std::optional<double> max_warnings_limit(std::string_view max_warnings);

// Whether the text reads as a number at all ("inf" included).
bool max_warnings_is_number(std::string_view max_warnings);

// True when any finding is an error, or when the warnings outnumber the limit.
bool should_fail(const core::LintResult& result, std::string_view max_warnings);

}  // namespace quorvel::cli
