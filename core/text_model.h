// The text model: a document cut into blocks (paragraphs, headings, list items,
// block quotes and code), the sentences of each non-code block and the tokens
// of each sentence. The whole document's blocks, sentences and tokens sit in
// three contiguous arrays of compact records with 32-bit offsets, so a
// document of tiny blocks costs a few dozen bytes per block rather than an
// allocation per block, sentence and token. `Block` and `Sentence` are views
// the model hands out by value; they stay valid while the model lives.
//
//   for (const Block& block : model.blocks())
//     for (const Sentence& sentence : block.sentences)
//       for (const Token& token : sentence.tokens) use(token);
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

namespace quorvel::core {

// The longest text the model holds, for its 32-bit offsets. Everything that
// reaches the linter is capped far below (a document at 1 GiB).
inline constexpr std::uint64_t kMaxModelTextBytes = std::numeric_limits<std::uint32_t>::max();

enum class TokenKind : std::uint8_t { Word = 0, Number = 1, Other = 2 };

// A word, a number or a single other character: bytes [start, end) of the text.
struct Token {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  TokenKind kind = TokenKind::Word;
  bool operator==(const Token&) const = default;
};

struct Sentence {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // True for a citation sentence (a reporter citation anywhere in it, or a
  // citation signal followed by a case name), despite the name.
  bool starts_with_citation = false;
  std::span<const Token> tokens;
};

enum class BlockKind : std::uint8_t { Paragraph = 0, Heading = 1, ListItem = 2, BlockQuote = 3, Code = 4 };

class TextModel;

// Walks the records of a model by index, handing each out by value (a
// Sentence or a Block).
template <class Value>
class ModelIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  using pointer = void;

  ModelIterator() = default;
  ModelIterator(const TextModel* model, std::uint32_t index) : model_(model), index_(index) {}
  Value operator*() const;
  ModelIterator& operator++() {
    ++index_;
    return *this;
  }
  ModelIterator operator++(int) {
    ModelIterator before = *this;
    ++index_;
    return before;
  }
  bool operator==(const ModelIterator&) const = default;

 private:
  const TextModel* model_ = nullptr;
  std::uint32_t index_ = 0;
};

struct Block;
template <>
Sentence ModelIterator<Sentence>::operator*() const;
template <>
Block ModelIterator<Block>::operator*() const;

// Sentences [first, last) of a model, in document order.
class SentenceRange {
 public:
  using Iterator = ModelIterator<Sentence>;

  SentenceRange() = default;
  SentenceRange(const TextModel* model, std::uint32_t first, std::uint32_t last)
      : model_(model), first_(first), last_(last) {}

  std::size_t size() const { return last_ - first_; }
  bool empty() const { return first_ == last_; }
  Sentence operator[](std::size_t i) const;
  Sentence front() const { return (*this)[0]; }
  Sentence back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {model_, first_}; }
  Iterator end() const { return {model_, last_}; }

 private:
  const TextModel* model_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;
};

struct Block {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  BlockKind kind = BlockKind::Paragraph;
  SentenceRange sentences;  // always empty for Code
};

// Every block of a model, in document order.
class BlockRange {
 public:
  using Iterator = ModelIterator<Block>;

  explicit BlockRange(const TextModel* model);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Block operator[](std::size_t i) const;
  Iterator begin() const { return {model_, 0}; }
  Iterator end() const { return {model_, size_}; }

 private:
  const TextModel* model_;
  std::uint32_t size_;
};

// The store. Built in document order: a block, then each of its sentences
// followed by that sentence's tokens. Offsets past kMaxModelTextBytes, items
// out of order or a sentence outside a block are broken invariants and end the
// process. Views taken from a model are valid while it lives where it is (not
// moved); copying is not offered.
class TextModel {
 public:
  // `text_bytes`, the size of the text the model is built for, lets the arrays
  // grow close to their final size instead of doubling past it.
  TextModel() = default;
  explicit TextModel(std::uint64_t text_bytes);
  TextModel(TextModel&&) = default;
  TextModel& operator=(TextModel&&) = default;
  TextModel(const TextModel&) = delete;
  TextModel& operator=(const TextModel&) = delete;

  void add_block(BlockKind kind, std::uint64_t start, std::uint64_t end);
  void add_sentence(std::uint64_t start, std::uint64_t end, bool starts_with_citation);
  // Inline: the segmenter adds a token for every word, number and mark.
  void add_token(Token token) {
    if (sentences_.empty() || token.start > token.end || token.start < sentences_.back().start ||
        token.end > sentences_.back().end) [[unlikely]] {
      token_outside_sentence(token);
    }
    if (tokens_.size() == tokens_.capacity()) [[unlikely]] make_room(tokens_, token.start);
    tokens_.push_back(token);
    ++sentences_.back().tokens_end;
  }

  BlockRange blocks() const { return BlockRange(this); }
  Block block(std::size_t i) const;
  // Every sentence of the document, in order.
  SentenceRange sentences() const;
  Sentence sentence(std::size_t i) const;
  std::size_t sentence_count() const { return sentences_.size(); }
  std::span<const Token> tokens() const { return tokens_; }

 private:
  friend class BlockRange;

  struct BlockRecord {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t sentences_end = 0;  // one past its last sentence
  };
  struct SentenceRecord {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t tokens_end = 0;  // one past its last token
  };

  template <class T>
  void make_room(std::vector<T>& items, std::uint64_t at) const;
  [[noreturn]] static void token_outside_sentence(Token token);

  std::uint64_t text_bytes_ = 0;
  std::vector<BlockRecord> blocks_;
  std::vector<BlockKind> block_kinds_;
  std::vector<SentenceRecord> sentences_;
  std::vector<bool> citations_;
  std::vector<Token> tokens_;
};

}  // namespace quorvel::core
