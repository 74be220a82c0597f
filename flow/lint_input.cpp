/*
 * Reads a document from standard input or a file and lints its text, with or without a judge. A
 * judged lint opens the judge, runs the judged pass and signals the finish callback; if either the
 * opening or the pass fails, it falls back to the local tiers with a warning that says why.
 * Warnings are inserted at the front or appended so that those about opening the judge come before
 * the core's and those about failed chunks after.
 */
#include "flow/lint_input.h"

#include <unistd.h>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/judged_lint.h"
#include "core/lint.h"
#include "core/unicode.h"
#include "docx/text.h"
#include "flow/open_judge.h"

namespace quorvel::flow {

namespace {

core::Result<std::string> read_stdin_text() {
  // Standard input is often a pipe, so a regular file is not demanded. The size limit and the
  // UTF-8 check still apply.
  auto text = core::read_descriptor(
      STDIN_FILENO, {.max_bytes = core::kMaxDocumentBytes, .regular_only = false, .require_utf8 = true});
  if (!text) return core::fail_message("failed to read stdin: " + core::to_string(text.error()));
  return std::move(*text);
}

// A Word document is a binary container, so the UTF-8 check is dropped for it and the bytes go
// through text extraction. The size limit applies to the bytes as stored, before extraction.
core::Result<std::string> read_file_text(const std::string& file, bool is_docx,
                                         std::optional<core::FileStamp>& stamp) {
  core::FileStamp read_as;
  auto bytes = core::read_file(
      file, {.max_bytes = core::kMaxDocumentBytes, .regular_only = false, .require_utf8 = !is_docx}, &read_as);
  // A stamp still equal to the default was not filled in by the read, so the caller's stays
  // absent.
  if (bytes && read_as != core::FileStamp{}) stamp = read_as;
  if (!bytes) return core::fail_message(fmt::format("failed to read {}: {}", file, core::to_string(bytes.error())));
  if (is_docx) {
    auto text = docx::read_docx_text(*bytes);
    if (!text) return core::fail_message(fmt::format("failed to read {}: {}", file, docx::to_string(text.error())));
    return std::move(*text);
  }
  return std::move(*bytes);
}

// The local tiers alone, after the judge could not run.
core::LintResult lint_without_judge(std::string_view text, const core::LintOptions& options,
                                    const core::RuleRegistry& registry, std::string_view why) {
  core::LintResult result = core::lint_text(text, options, registry);
  // Goes in front so the reader learns of the missing judge before the warnings of the local lint.
  result.warnings.insert(result.warnings.begin(),
                         core::warning(fmt::format("judge unavailable ({}); running tiers 1-2 only", why)));
  return result;
}

}  // namespace

// Works on the last path component after dropping trailing slashes: "a/b.tar.gz" has extension
// "gz", and "notes.md/" has "md". A path of just "/" keeps its slash.
bool has_extension(std::string_view path, std::string_view extension) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot of ".." is at index 1, so the leading-dot test below would let it through with an
  // empty extension.
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return core::equals_ignoring_ascii_case(name.substr(dot + 1), extension);
}

core::Result<LintInput> read_lint_input(std::string_view file) {
  LintInput input;
  if (file == "-") {
    auto text = read_stdin_text();
    if (!text) return core::fail(text.error());
    input.text = std::move(*text);
    // The extension flags and the stamp keep their defaults, since there is no file name or file
    // to take them from.
    input.is_stdin = true;
    return input;
  }
  input.is_docx = has_extension(file, "docx");
  input.is_markdown = has_extension(file, "md");
  auto text = read_file_text(std::string(file), input.is_docx, input.stamp);
  if (!text) return core::fail(text.error());
  input.text = std::move(*text);
  return input;
}

core::LintResult lint_input(std::string_view text, const core::LintOptions& options,
                            const core::RuleRegistry& registry, const std::optional<std::string>& model,
                            const core::JudgeProgress& progress, const FinishFn& finish,
                            judge::SpecSource source) {
  // Returns before either callback is touched.
  if (!model) return core::lint_text(text, options, registry);
  // Without a judge section the floor is absent and is passed on that way.
  const std::optional<float> floor = options.judge ? options.judge->floor : std::nullopt;
  auto opened = open_judge(*model, floor, source);
  if (!opened) {
    // lint_with_judge is not reached on this path, so the callback has to be called here. It runs
    // before the fallback lint, letting a progress display end first.
    finish();
    return lint_without_judge(text, options, registry, opened.error().message);
  }
  core::LintResult result =
      lint_with_judge(text, options, registry, *opened->judge, opened->cache.get(), progress, finish);
  // Added after the lint has returned, yet placed in front, so they also precede a "judge
  // unavailable" warning from a pass that failed.
  result.warnings.insert(result.warnings.begin(), opened->warnings.begin(), opened->warnings.end());
  return result;
}

// The cache may be null, in which case the judge runs uncached. The judge and cache are borrowed
// and must outlive the call.
core::LintResult lint_with_judge(std::string_view text, const core::LintOptions& options,
                                 const core::RuleRegistry& registry, core::Judge& judge, core::JudgeCache* cache,
                                 const core::JudgeProgress& progress, const FinishFn& finish) {
  auto judged = core::lint_text_with_judge(text, options, registry, judge, cache, progress);
  // Called before the outcome is examined, so success and failure both signal it once.
  finish();
  if (!judged) return lint_without_judge(text, options, registry, judged.error());
  core::LintResult result = std::move(*judged);
  // A partial failure keeps the judged result. With 2 of 5 chunks failed, the warning reads "judge
  // failed on 2 of 5 chunks".
  if (result.judge && result.judge->chunks_failed > 0) {
    result.warnings.push_back(
        core::warning(fmt::format("judge failed on {} of {} chunks; those chunks used tiers 1-2 only",
                                  result.judge->chunks_failed, result.judge->chunks)));
  }
  return result;
}

}  // namespace quorvel::flow
