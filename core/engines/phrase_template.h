// A phrase pattern's `fixTemplate`, read once when the engine is built into
// literal pieces and group numbers, so that expanding it for a match is a
// concatenation. The reference syntax is the one rule validation checks.
//
//   auto tmpl = compile_phrase_template("$2-$1", regex);
//   std::string text = expand_phrase_template(tmpl, captures, block_text);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace quorvel::core {

// Literal text, or the text of one capture group (none when the reference
// names no group of the pattern; validation rules that out).
struct PhraseTemplatePiece {
  std::string literal;
  std::optional<std::size_t> group;
  bool is_reference = false;
  bool operator==(const PhraseTemplatePiece&) const = default;
};

struct PhraseTemplate {
  std::vector<PhraseTemplatePiece> pieces;
  // At least one capture-group reference ("$$" is none).
  bool has_references = false;
  bool operator==(const PhraseTemplate&) const = default;
};

PhraseTemplate compile_phrase_template(std::string_view tmpl, const Regex& regex);

// The template with every reference replaced by its group's text in `subject`;
// a group that took no part in the match gives empty text.
std::string expand_phrase_template(const PhraseTemplate& tmpl, const Captures& captures,
                                   std::string_view subject);

}  // namespace quorvel::core
