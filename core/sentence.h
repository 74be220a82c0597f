// Sentences and tokens inside a block. The splitter is tuned for legal prose: no
// sentence ends after the abbreviations of case names, reporters, statutes and
// titles, after initials, after ordinals such as "2d", or after an enumeration
// label that opens a line. Citation sentences are flagged so prose rules can
// skip them. Offsets are into the whole text.
//
//   add_sentences(text, block.start, block.end, QuoteMarkers::Text, model);
//   for (const Sentence& s : model.sentences())
//     if (!s.starts_with_citation) check(s.tokens);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace quorvel::core {

// How a ">" that opens a line inside the range reads. In a Markdown block quote
// the markers of continuation lines lie inside the block's span; read as text
// they would hide every sentence boundary at a line end.
enum class QuoteMarkers : std::uint8_t {
  Text,        // an ordinary character
  WhiteSpace,  // a run of ">" at the start of a line after the first is white space
};

// Appends the sentences of the block text[start, end), each with its tokens,
// to the model's last block.
void add_sentences(std::string_view text, std::uint64_t start, std::uint64_t end, QuoteMarkers markers,
                   TextModel& model);

// Working memory the splitter reuses from block to block.
struct CharBuffers {
  std::vector<std::uint64_t> decoded;  // the characters of a block beyond ASCII
  std::string ascii;                   // an ASCII block with its quote markers blanked
};

// The same for many blocks, which share the splitter's buffers.
class SentenceSplitter {
 public:
  void add_sentences(std::string_view text, std::uint64_t start, std::uint64_t end, QuoteMarkers markers,
                     TextModel& model);

 private:
  CharBuffers buffers_;
};

// The sentences of the block text[start, end), as a model of that one block.
TextModel split_sentences(std::string_view text, std::uint64_t start, std::uint64_t end,
                          QuoteMarkers markers = QuoteMarkers::Text);

// Words, numbers and single other characters of text[start, end).
std::vector<Token> tokenize(std::string_view text, std::uint64_t start, std::uint64_t end,
                            QuoteMarkers markers = QuoteMarkers::Text);

// The splitter's guards on the word before a full stop. An ordinal: digits,
// then "d", "st", "nd", "rd" or "th" in either case. An enumeration label: an
// optional "(", one to three ASCII digits, one ASCII letter or one to three of
// the Roman numerals i, v, x, l, c (either case), an optional ")".
bool is_ordinal_word(std::string_view word);
bool is_enumeration_label(std::string_view word);
// A reporter citation such as "410 U.S. 113" anywhere in the text.
bool has_reporter_citation(std::string_view text);

// True for a citation sentence: a reporter citation anywhere in it, or a
// citation signal ("See", "Cf." ...) followed by a case name.
bool starts_with_citation_signal(std::string_view sentence_text);

}  // namespace quorvel::core
