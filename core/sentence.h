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

// The sentences of the block text[start, end), as a model of that one block.
TextModel split_sentences(std::string_view text, std::uint64_t start, std::uint64_t end,
                          QuoteMarkers markers = QuoteMarkers::Text);

// Words, numbers and single other characters of text[start, end).
std::vector<Token> tokenize(std::string_view text, std::uint64_t start, std::uint64_t end,
                            QuoteMarkers markers = QuoteMarkers::Text);

// True for a citation sentence: a reporter citation anywhere in it, or a
// citation signal ("See", "Cf." ...) followed by a case name.
bool starts_with_citation_signal(std::string_view sentence_text);

}  // namespace quorvel::core
