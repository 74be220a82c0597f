// What a rule's scope admits: the blocks and sentences dispatch calls an
// engine for, and the spans a finding must lie within to be kept.
//
//   if (lies_within(scope_spans(Scope::Prose, text, model), finding.span)) keep(finding);
#pragma once

#include <string_view>
#include <vector>

#include "core/rule_kinds.h"
#include "core/types.h"

namespace quorvel::core::internal {

bool admits_block(Scope scope, const Block& block);
bool admits_sentence(Scope scope, const Block& block, const Sentence& sentence);

// The spans a scope covers, in document order: for prose the sentences that
// are not citation sentences, of paragraphs and list items; for text every
// block but code; for all the whole text.
std::vector<Span> scope_spans(Scope scope, std::string_view text, const TextModel& model);

// Whether `span` lies inside the last of `spans` (sorted by start) that starts
// at or before it.
bool lies_within(const std::vector<Span>& spans, Span span);

}  // namespace quorvel::core::internal
