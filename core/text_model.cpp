#include "core/text_model.h"

#include <algorithm>
#include <string>

#include "core/fatal.h"

namespace quorvel::core {

namespace {

std::uint32_t offset_of(std::uint64_t offset) {
  if (offset > kMaxModelTextBytes) {
    fatal("offset " + std::to_string(offset) + " is past the " + std::to_string(kMaxModelTextBytes) +
          " bytes the text model holds");
  }
  return static_cast<std::uint32_t>(offset);
}

}  // namespace

template <>
Sentence ModelIterator<Sentence>::operator*() const {
  return model_->sentence(index_);
}

Sentence SentenceRange::operator[](std::size_t i) const { return model_->sentence(first_ + i); }

template <>
Block ModelIterator<Block>::operator*() const {
  return model_->block(index_);
}

BlockRange::BlockRange(const TextModel* model)
    : model_(model), size_(static_cast<std::uint32_t>(model->blocks_.size())) {}

Block BlockRange::operator[](std::size_t i) const { return model_->block(i); }

TextModel::TextModel(std::uint64_t text_bytes) : text_bytes_(text_bytes) {}

// A full array grows to what the text read so far predicts for the whole
// text, plus a little: items come in document order, so `at` (where the new
// one starts) tells how much has been read. Shapes made of one repeated piece,
// the ones that hold most items per byte, end near their exact size instead of
// up to twice it. Growth is still by at least a quarter, so appending stays
// linear however the prediction errs.
template <class T>
void TextModel::make_room(std::vector<T>& items, std::uint64_t at) const {
  if (items.size() < items.capacity()) return;
  const std::uint64_t count = items.size();
  std::uint64_t wanted = count + count / 4 + 16;
  if (at > 0 && text_bytes_ > at) {
    const double predicted = static_cast<double>(count) * static_cast<double>(text_bytes_) / static_cast<double>(at);
    // No array holds more items than the text has bytes.
    const double bounded = std::min(predicted * 1.02 + 16, static_cast<double>(text_bytes_) + 1);
    wanted = std::max(wanted, static_cast<std::uint64_t>(bounded));
  }
  items.reserve(wanted);
}

void TextModel::add_block(BlockKind kind, std::uint64_t start, std::uint64_t end) {
  if (start > end || (!blocks_.empty() && start < blocks_.back().start)) {
    fatal("block " + std::to_string(start) + ".." + std::to_string(end) + " is out of order in the text model");
  }
  make_room(blocks_, start);
  make_room(block_kinds_, start);
  blocks_.push_back(BlockRecord{offset_of(start), offset_of(end), static_cast<std::uint32_t>(sentences_.size())});
  block_kinds_.push_back(kind);
}

void TextModel::add_sentence(std::uint64_t start, std::uint64_t end, bool starts_with_citation) {
  if (blocks_.empty() || block_kinds_.back() == BlockKind::Code || start > end || start < blocks_.back().start ||
      end > blocks_.back().end) {
    fatal("sentence " + std::to_string(start) + ".." + std::to_string(end) + " lies outside a text block");
  }
  make_room(sentences_, start);
  sentences_.push_back(SentenceRecord{offset_of(start), offset_of(end), static_cast<std::uint32_t>(tokens_.size())});
  citations_.push_back(starts_with_citation);
  ++blocks_.back().sentences_end;
}

void TextModel::token_outside_sentence(Token token) {
  fatal("token " + std::to_string(token.start) + ".." + std::to_string(token.end) + " lies outside a sentence");
}

template void TextModel::make_room(std::vector<Token>& items, std::uint64_t at) const;

Block TextModel::block(std::size_t i) const {
  const BlockRecord& record = blocks_.at(i);
  const std::uint32_t first = i == 0 ? 0 : blocks_[i - 1].sentences_end;
  return Block{.start = record.start,
               .end = record.end,
               .kind = block_kinds_[i],
               .sentences = SentenceRange(this, first, record.sentences_end)};
}

SentenceRange TextModel::sentences() const {
  return SentenceRange(this, 0, static_cast<std::uint32_t>(sentences_.size()));
}

Sentence TextModel::sentence(std::size_t i) const {
  const SentenceRecord& record = sentences_.at(i);
  const std::uint32_t first = i == 0 ? 0 : sentences_[i - 1].tokens_end;
  return Sentence{.start = record.start,
                  .end = record.end,
                  .starts_with_citation = citations_[i],
                  .tokens = std::span<const Token>(tokens_).subspan(first, record.tokens_end - first)};
}

}  // namespace quorvel::core
