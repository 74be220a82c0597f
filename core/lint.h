// The entry of the linting core for the local tiers: a document's text, the
// merged options and the rule registry in, findings in document order, counts
// and a score out. Only the phrase, leading, density and statistical engines
// run here; inferential rules wait for the judged lint.
//
//   LintWarnings warnings;
//   LintResult result = lint_text(text, options, registry, &warnings);
//   for (const std::string& w : warnings) std::cerr << "quorvel: warning: " << w << '\n';
#pragma once

#include <string_view>

#include "core/dispatch.h"
#include "core/lint_options.h"
#include "core/registry.h"
#include "core/types.h"

namespace quorvel::core {

// Lints `text`; it cannot fail. When `warnings` is given, it receives the
// lines the user should see (without the "quorvel: warning: " prefix): each
// name in `enable` that names no rule, and a pattern that hit the regex match
// limit (once per rule).
LintResult lint_text(std::string_view text, const LintOptions& options, const RuleRegistry& registry,
                     LintWarnings* warnings = nullptr);

}  // namespace quorvel::core
