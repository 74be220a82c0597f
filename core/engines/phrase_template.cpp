/*
 * Turns a fix template into pieces whose group references are already resolved against one regex,
 * then joins those pieces for each match. A compiled template therefore only fits captures taken
 * with the regex it was compiled for.
 */
#include "core/engines/phrase_template.h"

#include "core/fix_template.h"

namespace quorvel::core {

namespace {

std::optional<std::size_t> resolve(const TemplateRef& ref, const Regex& regex) {
  if (ref.kind == TemplateRef::Kind::Index) {
    // Group numbers run from 0 to the capture count inclusive: with two groups, 2 resolves and 3
    // gives none.
    if (ref.index > regex.capture_count()) return std::nullopt;
    return static_cast<std::size_t>(ref.index);
  }
  return regex.group_index(ref.name);
}

}  // namespace

PhraseTemplate compile_phrase_template(std::string_view tmpl, const Regex& regex) {
  PhraseTemplate out;
  for (const TemplatePart& part : parse_template(tmpl)) {
    if (part.ref) {
      out.pieces.push_back(PhraseTemplatePiece{.group = resolve(*part.ref, regex), .is_reference = true});
      out.has_references = true;
    } else {
      out.pieces.push_back(PhraseTemplatePiece{.literal = part.literal});
    }
  }
  return out;
}

std::string expand_phrase_template(const PhraseTemplate& tmpl, const Captures& captures,
                                   std::string_view subject) {
  std::string out;
  for (const PhraseTemplatePiece& piece : tmpl.pieces) {
    if (!piece.is_reference) {
      out += piece.literal;
      continue;
    }
    if (!piece.group || *piece.group >= captures.groups.size()) continue;
    // The offsets index `subject`, so it must be the very text the captures were taken from.
    if (const auto& match = captures.groups[*piece.group]) {
      out.append(subject.substr(match->start, match->end - match->start));
    }
  }
  return out;
}

}  // namespace quorvel::core
