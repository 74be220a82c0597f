// The judged lint: the local lint of a text plus the judge pass over its
// inferential rules. Judge findings are kept only when grounded in the text,
// inside their rule's scope, not suppressed and at least as confident as the
// floor; they are reported as advisory (an error becomes a warning), their
// rewrites as fixes that may be incorrect, and they are merged with the local
// findings before scoring.
//
//   auto result = lint_text_with_judge(text, options, registry, judge, &cache,
//                                      [&](std::uint64_t done, std::uint64_t total) { show(done, total); });
//   if (!result) show(result.error());  // no digest: the judge was not asked
//   result->judge->chunks_failed;       // chunks the judge could not answer
#pragma once

#include <string_view>

#include "core/dispatch.h"
#include "core/judge.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::core {

// Lints `text` with its judge pass; `judge` is always present in the result.
// `cache` may be null. The result's warnings are what the local lint would
// report (see lint_text); the judge pass adds none. It fails only when the
// chunk digests cannot be computed (sha256_hex's error), before the judge is
// asked anything.
Result<LintResult, std::string> lint_text_with_judge(std::string_view text, const LintOptions& options,
                                                     const RuleRegistry& registry, Judge& judge, JudgeCache* cache,
                                                     const JudgeProgress& progress);

// The same without progress reports.
Result<LintResult, std::string> lint_text_with_judge_silent(std::string_view text, const LintOptions& options,
                                                            const RuleRegistry& registry, Judge& judge,
                                                            JudgeCache* cache);

}  // namespace quorvel::core
