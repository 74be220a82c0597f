// The entry of the linting core for the local tiers: a document's text, the
// merged options and the rule registry in, findings in document order, counts
// and a score out. Only the phrase, leading, density and statistical engines
// run here; inferential rules wait for the judged lint.
//
//   LintResult result = lint_text(text, options, registry);
//   for (const Warning& w : result.warnings) show(w);
#pragma once

#include <string_view>

#include "core/dispatch.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/types.h"

namespace quorvel::core {

// Lints `text`; it cannot fail. The result's warnings say what the user should
// hear about the lint.
LintResult lint_text(std::string_view text, const LintOptions& options, const RuleRegistry& registry);

}  // namespace quorvel::core
