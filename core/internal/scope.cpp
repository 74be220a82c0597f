#include "core/internal/scope.h"

#include <algorithm>

namespace quorvel::core::internal {

namespace {

// The admitted spans `items` visits, counted first so the array is allocated
// once at its size: it may hold a span per sentence.
template <class Items>
std::vector<ScopeSpan> spans_of(const Items& items) {
  std::size_t count = 0;
  items([&](std::uint32_t /*start*/, std::uint32_t /*end*/, bool admitted) { count += admitted ? 1 : 0; });
  std::vector<ScopeSpan> spans;
  spans.reserve(count);
  items([&](std::uint32_t start, std::uint32_t end, bool admitted) {
    if (admitted) spans.push_back(ScopeSpan{start, end});
  });
  return spans;
}

std::vector<ScopeSpan> prose_sentence_spans(const TextModel& model) {
  return spans_of([&](auto&& visit) {
    for (const Block& block : model.blocks()) {
      if (!admits_block(Scope::Prose, block)) continue;
      for (const Sentence& sentence : block.sentences) visit(sentence.start, sentence.end, !sentence.starts_with_citation);
    }
  });
}

std::vector<ScopeSpan> non_code_block_spans(const TextModel& model) {
  return spans_of([&](auto&& visit) {
    for (const Block& block : model.blocks()) visit(block.start, block.end, block.kind != BlockKind::Code);
  });
}

}  // namespace

std::vector<ScopeSpan> scope_spans(Scope scope, std::string_view text, const TextModel& model) {
  switch (scope) {
    case Scope::Prose: return prose_sentence_spans(model);
    case Scope::Text: return non_code_block_spans(model);
    // The model was built from this text, so its length fits.
    case Scope::All: return {ScopeSpan{0, static_cast<std::uint32_t>(text.size())}};
  }
  return {};
}

bool lies_within(const std::vector<ScopeSpan>& spans, Span span) {
  const auto after = std::upper_bound(spans.begin(), spans.end(), span.start,
                                      [](std::uint64_t start, const ScopeSpan& s) { return start < s.start; });
  if (after == spans.begin()) return false;
  return std::prev(after)->end >= span.end;
}

}  // namespace quorvel::core::internal
