#include "core/engines/phrase_template.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quorvel::core {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Digits only, after at most one "+", small enough for 64 bits; anything else
// is a group name.
std::optional<std::uint64_t> as_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::size_t> resolve(std::string_view reference, const Regex& regex) {
  if (auto index = as_index(reference)) {
    if (*index > regex.capture_count()) return std::nullopt;
    return static_cast<std::size_t>(*index);
  }
  return regex.group_index(reference);
}

class Builder {
 public:
  void literal(std::string_view text) {
    if (out_.pieces.empty() || out_.pieces.back().is_reference) out_.pieces.emplace_back();
    out_.pieces.back().literal.append(text);
  }
  void reference(std::string_view name, const Regex& regex) {
    out_.pieces.push_back(PhraseTemplatePiece{.group = resolve(name, regex), .is_reference = true});
    out_.has_references = true;
  }
  PhraseTemplate take() { return std::move(out_); }

 private:
  PhraseTemplate out_;
};

}  // namespace

PhraseTemplate compile_phrase_template(std::string_view tmpl, const Regex& regex) {
  Builder out;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t dollar = tmpl.find('$', i);
    if (dollar == std::string_view::npos) {
      out.literal(tmpl.substr(i));
      break;
    }
    out.literal(tmpl.substr(i, dollar - i));
    i = dollar;
    if (i + 1 == tmpl.size()) {
      out.literal("$");
      break;
    }
    if (tmpl[i + 1] == '$') {
      out.literal("$");
      i += 2;
      continue;
    }
    if (tmpl[i + 1] == '{') {
      const std::size_t close = tmpl.find('}', i + 2);
      if (close == std::string_view::npos) {
        out.literal("$");  // the scan goes on at the "{"
        ++i;
        continue;
      }
      out.reference(tmpl.substr(i + 2, close - i - 2), regex);
      i = close + 1;
      continue;
    }
    std::size_t end = i + 1;
    while (end < tmpl.size() && is_name_char(tmpl[end])) ++end;
    if (end == i + 1) {
      out.literal("$");
      ++i;
      continue;
    }
    out.reference(tmpl.substr(i + 1, end - i - 1), regex);
    i = end;
  }
  return out.take();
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
    if (const auto& match = captures.groups[*piece.group]) {
      out.append(subject.substr(match->start, match->end - match->start));
    }
  }
  return out;
}

}  // namespace quorvel::core
