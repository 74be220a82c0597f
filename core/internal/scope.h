// What a rule's scope admits: the blocks and sentences dispatch calls an
// engine for, and the spans a finding must lie within to be kept.
//
//   if (lies_within(scope_spans(Scope::Prose, text, model), finding.span)) keep(finding);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/rule_kinds.h"
#include "core/types.h"

namespace quorvel::core::internal {

inline bool admits_block(Scope scope, const Block& block) {
  switch (scope) {
    case Scope::Prose: return block.kind == BlockKind::Paragraph || block.kind == BlockKind::ListItem;
    case Scope::Text: return block.kind != BlockKind::Code;
    case Scope::All: return true;
  }
  return false;
}

inline bool admits_sentence(Scope scope, const Block& block, const Sentence& sentence) {
  if (scope == Scope::Prose) return admits_block(scope, block) && !sentence.starts_with_citation;
  return admits_block(scope, block);
}

// A span of the text in the model's 32-bit offsets: a document may hold a
// scope span per sentence.
struct ScopeSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const ScopeSpan&) const = default;
};

// The spans a scope covers, in document order: for prose the sentences that
// are not citation sentences, of paragraphs and list items; for text every
// block but code; for all the whole text.
std::vector<ScopeSpan> scope_spans(Scope scope, std::string_view text, const TextModel& model);

// Whether `span` lies inside the last of `spans` (sorted by start) that starts
// at or before it.
bool lies_within(const std::vector<ScopeSpan>& spans, Span span);

}  // namespace quorvel::core::internal
