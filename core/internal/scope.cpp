#include "core/internal/scope.h"

#include <algorithm>

namespace quorvel::core::internal {

bool admits_block(Scope scope, const Block& block) {
  switch (scope) {
    case Scope::Prose: return block.kind == BlockKind::Paragraph || block.kind == BlockKind::ListItem;
    case Scope::Text: return block.kind != BlockKind::Code;
    case Scope::All: return true;
  }
  return false;
}

bool admits_sentence(Scope scope, const Block& block, const Sentence& sentence) {
  if (scope == Scope::Prose) return admits_block(scope, block) && !sentence.starts_with_citation;
  return admits_block(scope, block);
}

namespace {

std::vector<Span> prose_sentence_spans(const TextModel& model) {
  std::vector<Span> spans;
  for (const Block& block : model.blocks()) {
    if (!admits_block(Scope::Prose, block)) continue;
    for (const Sentence& sentence : block.sentences) {
      if (!sentence.starts_with_citation) spans.push_back(Span{sentence.start, sentence.end});
    }
  }
  return spans;
}

std::vector<Span> non_code_block_spans(const TextModel& model) {
  std::vector<Span> spans;
  for (const Block& block : model.blocks()) {
    if (block.kind != BlockKind::Code) spans.push_back(Span{block.start, block.end});
  }
  return spans;
}

}  // namespace

std::vector<Span> scope_spans(Scope scope, std::string_view text, const TextModel& model) {
  switch (scope) {
    case Scope::Prose: return prose_sentence_spans(model);
    case Scope::Text: return non_code_block_spans(model);
    case Scope::All: return {Span{0, text.size()}};
  }
  return {};
}

bool lies_within(const std::vector<Span>& spans, Span span) {
  const auto after = std::upper_bound(spans.begin(), spans.end(), span.start,
                                      [](std::uint64_t start, const Span& s) { return start < s.start; });
  if (after == spans.begin()) return false;
  return std::prev(after)->end >= span.end;
}

}  // namespace quorvel::core::internal
