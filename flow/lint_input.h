// The building blocks of one lint that the lint flow, `rules test` and the
// interactive terminal share: reading the document and one lint (local, or
// judged), whose warnings come back in the result in the order the user
// should see them. Nothing here prints.
//
//   auto input = read_lint_input(request.file);
//   LintResult result = lint_input(input->text, options, registry, model, on_progress, on_finish);
//   for (const core::Warning& w : result.warnings) show(w);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "core/judge.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/types.h"
#include "judge/model_spec.h"

namespace quorvel::flow {

// One document as the lint command reads it.
struct LintInput {
  std::string text;          // UTF-8; for a Word document its plain text
  bool is_stdin = false;     // FILE was "-"
  bool is_docx = false;      // FILE's extension is "docx", in any ASCII case
  bool is_markdown = false;  // FILE's extension is "md", in any ASCII case
  // The file as it was read, when it is a regular file; `--fix` leaves a file
  // that has changed since alone.
  std::optional<core::FileStamp> stamp;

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

using FinishFn = std::function<void()>;

// One lint. Without a model only the local tiers run and neither callback is
// called. With one, the judge is opened and `finish` is called exactly once
// after the judge pass (or after the judge failed to open). A judge that
// cannot be opened adds "judge unavailable ({}); running tiers 1-2 only"
// before the core's warnings. `source` says where the model came from (see
// judge_model_source); a caller that does not know says Project, which keeps
// the user's OpenAI key from hosts they did not name. Cannot fail.
core::LintResult lint_input(std::string_view text, const core::LintOptions& options,
                            const core::RuleRegistry& registry, const std::optional<std::string>& model,
                            const core::JudgeProgress& progress, const FinishFn& finish,
                            judge::SpecSource source = judge::SpecSource::Project);

// The judged half of lint_input once the judge is open: the judged lint, then
// `finish`. When chunks failed, one warning with the counts follows the
// core's warnings. A judged lint that cannot run at all (no digests) becomes
// the local lint with the "judge unavailable" warning.
core::LintResult lint_with_judge(std::string_view text, const core::LintOptions& options,
                                 const core::RuleRegistry& registry, core::Judge& judge, core::JudgeCache* cache,
                                 const core::JudgeProgress& progress, const FinishFn& finish);

}  // namespace quorvel::flow
