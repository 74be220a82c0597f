// Whether a finding survives its rule's scope and the document's suppression
// directives: the one test that local and judge findings both pass. The spans
// of each scope and the directives are worked out the first time a finding
// needs them, so a lint without findings pays for neither.
//
//   FindingFilter filter(text, model, registry);
//   if (filter.keeps(rule.scope, finding.rule_id, finding.span)) out.push_back(finding);
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/registry.h"
#include "core/rule_kinds.h"
#include "core/suppression.h"
#include "core/internal/scope.h"
#include "core/types.h"

namespace quorvel::core::internal {

class FindingFilter {
 public:
  FindingFilter(std::string_view text, const TextModel& model, const RuleRegistry& registry);

  // Inside a span of `scope` and not silenced for `rule_id` where it starts.
  bool keeps(Scope scope, std::string_view rule_id, Span span);

 private:
  std::string_view text_;
  const TextModel& model_;
  const RuleRegistry& registry_;
  std::array<std::optional<std::vector<ScopeSpan>>, 3> spans_by_scope_;
  std::optional<Suppressions> suppressions_;
};

}  // namespace quorvel::core::internal
