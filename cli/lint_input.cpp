/*
 * Turns a file or standard input into text, gathers rules and options, runs the lint and decides
 * whether it fails. Reading, config discovery and rule loading return their errors to the caller,
 * while a judge that cannot be opened only costs a warning and the lint goes on without it. The
 * warning limit passes from a strict check of its text to a number and then to a comparison with
 * the count, each step relying on the one before.
 */
#include "cli/lint_input.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "cli/open_judge.h"
#include "cli/run.h"
#include "config/discovery.h"
#include "core/builtin_package.h"
#include "core/file_io.h"
#include "core/judged_lint.h"
#include "core/lint.h"
#include "core/package.h"
#include "core/unicode.h"
#include "docx/text.h"

namespace quorvel::cli {

namespace {

core::Result<std::string> read_stdin_text() {
  auto text = core::read_descriptor(STDIN_FILENO, {.require_utf8 = true});
  if (!text) return core::fail_message("failed to read stdin: " + core::to_string(text.error()));
  return std::move(*text);
}

core::Result<std::string> read_file_text(const std::string& file, bool is_docx) {
  // A docx is a binary container, so UTF-8 is demanded only of plain text; the docx reader gets
  // the raw bytes.
  auto bytes = core::read_file(file, {.require_utf8 = !is_docx});
  if (!bytes) return core::fail_message(fmt::format("failed to read {}: {}", file, core::to_string(bytes.error())));
  if (is_docx) {
    auto text = docx::read_docx_text(*bytes);
    if (!text) return core::fail_message(fmt::format("failed to read {}: {}", file, docx::to_string(text.error())));
    return std::move(*text);
  }
  return std::move(*bytes);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void write_warning_lines(const core::LintWarnings& warnings) {
  for (const std::string& warning : warnings) {
    std::fputs(fmt::format("quorvel: warning: {}\n", warning).c_str(), stderr);
  }
}

// Moves `at` past the digits as well as counting them, so is_decimal_number can go on from the
// same position.
std::size_t count_digits(std::string_view text, std::size_t& at) {
  const std::size_t from = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at - from;
}

// An optional sign, then inf, infinity or nan in any case, or digits with an
// optional fraction and exponent; nothing around it, not even white space.
bool is_decimal_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::string_view rest = text.substr(at);
  // The whole rest has to match, so "info" falls through to the digit test and is refused there.
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity") ||
      equals_ignoring_ascii_case(rest, "nan")) {
    return true;
  }
  // Digits on both sides of the point share one count: "5." and ".5" pass with 1, "." fails with
  // 0.
  std::size_t digits = count_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += count_digits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (count_digits(text, at) == 0) return false;
  }
  // Anything left over refuses the text: "1.5e3" ends with `at` at 5 of 5, "3 " with 1 of 2.
  return at == text.size();
}

}  // namespace

bool has_extension(std::string_view path, std::string_view extension) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Without this test the last dot, at index 1, would give ".." an empty extension.
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".md" has none; "a.tar.MD" yields "MD"
  // and matches "md".
  if (dot == std::string_view::npos || dot == 0) return false;
  return equals_ignoring_ascii_case(name.substr(dot + 1), extension);
}

core::Result<LintInput> read_lint_input(std::string_view file) {
  LintInput input;
  if (file == "-") {
    auto text = read_stdin_text();
    if (!text) return core::fail(text.error());
    input.text = std::move(*text);
    input.is_stdin = true;
    return input;
  }
  // Decided by the name alone and before reading, as it selects how the bytes are decoded.
  input.is_docx = has_extension(file, "docx");
  input.is_markdown = has_extension(file, "md");
  auto text = read_file_text(std::string(file), input.is_docx);
  if (!text) return core::fail(text.error());
  input.text = std::move(*text);
  return input;
}

core::Result<config::ConfigDiscovery> discover_from_working_folder() {
  std::error_code error;
  // The error_code overload reports a working folder that cannot be determined as a value instead
  // of throwing.
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return core::fail_message(error.message());
  std::vector<std::string> warnings;
  auto found = config::discover_config(cwd, warnings);
  // Printed before `found` is looked at, so the warnings show even when discovery fails.
  for (const std::string& warning : warnings) write_stderr_line(warning);
  return found;
}

core::Result<core::RuleRegistry> build_rule_registry(const core::LintOptions& file_options,
                                                     const std::optional<std::filesystem::path>& config_dir,
                                                     const std::vector<std::filesystem::path>& extra_dirs) {
  // The built-in rules go in first, then the folders in the order resolve_rule_dirs gives. The
  // first folder that cannot be loaded or added ends the build, so the caller does not get a
  // partly filled registry.
  core::RuleRegistry registry = core::load_builtin_package();
  std::vector<std::string> extras;
  extras.reserve(extra_dirs.size());
  for (const auto& folder : extra_dirs) extras.push_back(folder.string());
  for (const auto& folder : config::resolve_rule_dirs(file_options, config_dir, extras)) {
    auto package = core::load_package_dir(folder);
    if (!package) return core::fail_message(core::display_load_error(package.error()));
    if (auto added = core::add_package(registry, std::move(*package)); !added) {
      return core::fail_message(core::display_load_error(added.error()));
    }
  }
  return registry;
}

core::LintOptions cli_lint_options(const Cli& cli, std::optional<bool> markdown) {
  core::LintOptions options;
  options.enable = cli.rules;
  options.disable = cli.disable;
  options.markdown = markdown;
  return options;
}

// Takes one of three ways: no model gives the plain lint, a judge that fails to open gives the
// same after a warning, and an open one goes to lint_with_judge. `finish` is called once on each
// path that has a model, and not at all without one.
core::LintResult lint_input(std::string_view text, const core::LintOptions& options,
                            const core::RuleRegistry& registry, const std::optional<std::string>& model,
                            const core::JudgeProgress& progress, const FinishFn& finish) {
  core::LintWarnings warnings;
  if (!model) {
    core::LintResult result = core::lint_text(text, options, registry, &warnings);
    write_warning_lines(warnings);
    return result;
  }
  const std::optional<float> floor = options.judge ? options.judge->floor : std::nullopt;
  auto opened = open_judge(*model, floor);
  if (!opened) {
    finish();
    std::fputs(fmt::format("quorvel: warning: judge unavailable ({}); running tiers 1-2 only\n",
                           opened.error().message)
                   .c_str(),
               stderr);
    core::LintResult result = core::lint_text(text, options, registry, &warnings);
    write_warning_lines(warnings);
    return result;
  }
  // `opened` owns the judge and cache lent here, so it has to live until the call returns.
  return lint_with_judge(text, options, registry, *opened->judge, opened->cache.get(), progress, finish);
}

core::LintResult lint_with_judge(std::string_view text, const core::LintOptions& options,
                                 const core::RuleRegistry& registry, core::Judge& judge, core::JudgeCache* cache,
                                 const core::JudgeProgress& progress, const FinishFn& finish) {
  core::LintWarnings warnings;
  core::LintResult result = core::lint_text_with_judge(text, options, registry, judge, cache, progress, &warnings);
  // Called before anything is printed, so the caller can end its progress display first.
  finish();
  write_warning_lines(warnings);
  if (result.judge && result.judge->chunks_failed > 0) {
    std::fputs(fmt::format("quorvel: warning: judge failed on {} of {} chunks; those chunks used tiers 1-2 only\n",
                           result.judge->chunks_failed, result.judge->chunks)
                   .c_str(),
               stderr);
  }
  return result;
}

// True for "inf" as well, for which max_warnings_limit gives no limit; the two together tell a
// chosen "no limit" from a typo.
bool max_warnings_is_number(std::string_view max_warnings) { return is_decimal_number(max_warnings); }

std::optional<double> max_warnings_limit(std::string_view max_warnings) {
  // Exactly "inf" means no limit. Other spellings go on as numbers: no count exceeds "+inf", while
  // even 0 exceeds "-inf".
  if (max_warnings == "inf" || !is_decimal_number(max_warnings)) return std::nullopt;
  const bool negative = !max_warnings.empty() && max_warnings.front() == '-';
  const std::string_view unsigned_text =
      max_warnings.substr(!max_warnings.empty() && (max_warnings.front() == '+' || negative) ? 1 : 0);
  // NaN compares false with every count, so should_fail then fails on errors only.
  if (!unsigned_text.empty() && (unsigned_text.front() == 'n' || unsigned_text.front() == 'N')) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (!unsigned_text.empty() && (unsigned_text.front() == 'i' || unsigned_text.front() == 'I')) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The text is plain decimal by now, which strtod reads the same way; out of
  // range values come back as infinity or zero, as they should.
  const std::string copy(max_warnings);
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  return std::strtod(copy.c_str(), nullptr);
}

// An error fails the lint whatever the limit. Warnings fail it only when their count exceeds the
// limit: with "2.5" two pass and three fail, and with "0" a single one fails.
bool should_fail(const core::LintResult& result, std::string_view max_warnings) {
  const auto is_error = [](const core::Finding& f) { return f.severity == core::Severity::Error; };
  if (std::any_of(result.findings.begin(), result.findings.end(), is_error)) return true;
  const std::optional<double> limit = max_warnings_limit(max_warnings);
  if (!limit) return false;
  const auto warnings = std::count_if(result.findings.begin(), result.findings.end(), [](const core::Finding& f) {
    return f.severity == core::Severity::Warning;
  });
  return static_cast<double>(warnings) > *limit;
}

}  // namespace quorvel::cli
