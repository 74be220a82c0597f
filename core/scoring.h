// The last step of a lint: findings ordered and given their positions and
// excerpts, words and sentences counted, and the score from 0 to 100 that falls
// as detection findings accumulate relative to the length of the text. The word
// count is also what density rules divide by, and the line starts serve the
// suppression directives.
//
//   LintResult result = compute_score(text, std::move(findings), model);
//   // result.findings[0].line, .column, .excerpt; result.score
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace quorvel::core {

// A 1-based line and 1-based column, the column counted in UTF-16 code units.
struct LineColumn {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool operator==(const LineColumn&) const = default;
};

// Words outside code blocks: runs of word characters, apostrophes, right single
// quotation marks and hyphens between word boundaries.
std::uint64_t count_words(std::string_view text, const TextModel& model);

// Byte offsets at which lines begin: 0, then just after every "\n". A text that
// ends with "\n" has a last, empty line starting at its length.
std::vector<std::uint64_t> line_starts(std::string_view text);

// Position of a byte offset, which must lie on a character boundary of `text`
// and not beyond its end (anything else ends the process).
LineColumn line_column(std::string_view text, const std::vector<std::uint64_t>& starts,
                       std::uint64_t offset);

// Orders the findings by span, fills their positions and excerpts (replacing
// what they held), counts words and sentences and scores the text. `judge` is
// left absent. A span off the text's character boundaries ends the process.
LintResult compute_score(std::string_view text, std::vector<Finding> findings,
                         const TextModel& model);
// The same, with count_words of the text and model already known.
LintResult compute_score(std::string_view text, std::vector<Finding> findings,
                         const TextModel& model, std::uint64_t words);
// The same with the model's counts alone, so a lint can drop its model before
// the positions are worked out.
LintResult compute_score(std::string_view text, std::vector<Finding> findings, std::uint64_t words,
                         std::uint64_t sentences);

}  // namespace quorvel::core
