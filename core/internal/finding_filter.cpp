/*
 * Checks scope before suppression, so a finding outside its rule's scope is refused without the
 * directives being parsed for it.
 */
#include "core/internal/finding_filter.h"

#include "core/internal/scope.h"

namespace quorvel::core::internal {

FindingFilter::FindingFilter(std::string_view text, const TextModel& model, const RuleRegistry& registry)
    : text_(text), model_(model), registry_(registry) {}

bool FindingFilter::keeps(Scope scope, std::string_view rule_id, Span span) {
  // The numeric value of the scope picks one of three cache slots; at() throws for a value past 2.
  std::optional<std::vector<ScopeSpan>>& spans = spans_by_scope_.at(static_cast<std::size_t>(scope));
  if (!spans) spans = scope_spans(scope, text_, model_);
  if (!lies_within(*spans, span)) return false;
  if (!suppressions_) {
    suppressions_ = parse_suppressions(text_, [this](std::string_view name) { return find_rule(registry_, name); });
  }
  return !is_suppressed(*suppressions_, rule_id, span.start);
}

}  // namespace quorvel::core::internal
