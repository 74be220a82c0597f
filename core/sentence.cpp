#include "core/sentence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "core/regex.h"
#include "core/types.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

// Lower-case, with their full stop; compared exactly.
constexpr std::array<std::string_view, 54> kAbbreviations = {
    "v.",    "vs.",   "id.",  "ibid.", "no.",  "nos.", "fed.",  "r.",    "civ.", "crim.", "p.",
    "proc.", "evid.", "cir.", "ct.",   "cl.",  "u.s.", "s.",    "ed.",   "l.",   "rev.",  "stat.",
    "reg.",  "sec.",  "art.", "para.", "pp.",  "seq.", "e.g.",  "i.e.",  "etc.", "cf.",   "inc.",
    "corp.", "ltd.",  "co.",  "mr.",   "mrs.", "ms.",  "dr.",   "prof.", "hon.", "jan.",  "feb.",
    "mar.",  "apr.",  "jun.", "jul.",  "aug.", "sep.", "sept.", "oct.",  "nov.", "dec.",
};

// Case-sensitive, tried in this order.
constexpr std::array<std::string_view, 6> kCitationSignals = {
    "See also", "See", "But see", "Cf.", "Accord", "E.g.,",
};

// PCRE2's \w and \s are not quite the Unicode word characters (Alphabetic,
// marks, decimal digits, connector punctuation, join controls) and White_Space,
// so the expressions spell the classes out.
constexpr std::string_view kWordChars = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";
constexpr std::string_view kSpace = R"([\p{White_Space}])";

const Regex& ordinal_regex() {
  static const Regex re = Regex::compile_fixed(R"((?i)^\d+(d|st|nd|rd|th)$)", "ordinal regex");
  return re;
}

const Regex& reporter_regex() {
  static const Regex re =
      Regex::compile_fixed(std::string(R"(\d+)") + std::string(kSpace) + "+[A-Z][A-Za-z.]{0,15}" +
                               std::string(kSpace) + R"(+\d+)",
                           "reporter regex");
  return re;
}

const Regex& case_style_regex() {
  static const Regex re =
      Regex::compile_fixed("[A-Z][" + std::string(kWordChars) + ".'’-]*" + std::string(kSpace) +
                               R"(+vs?\.)" + std::string(kSpace) + "+[A-Z]",
                           "case-style regex");
  return re;
}

// A range of the text as characters by index; guards, tokens and boundaries
// all read it through one of two classes with the same members. An ASCII range
// without quote markers to read is its own bytes.
bool is_terminal(char32_t c) { return c == '.' || c == '!' || c == '?'; }

class AsciiChars {
 public:
  AsciiChars(std::string_view range, std::uint64_t start)
      : bytes_(reinterpret_cast<const unsigned char*>(range.data())), size_(range.size()), start_(start) {}

  std::size_t size() const { return size_; }
  char32_t operator[](std::size_t i) const { return bytes_[i]; }
  // Whether character i, not white space, is the first such of its line.
  bool opens_line(std::size_t i) const {
    std::size_t j = i;
    while (j > 0 && bytes_[j - 1] != '\n' && is_white_space(bytes_[j - 1])) --j;
    return j == 0 || bytes_[j - 1] == '\n';
  }
  // Offset of character i; the range's end for i = size().
  std::size_t offset(std::size_t i) const { return start_ + i; }
  // The first terminal at or after character i, or size(): eight bytes at a
  // time, as terminals are rare and letters and spaces alternate.
  std::size_t next_terminal(std::size_t i) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 8 <= size_; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes_ + i, 8);
        const std::uint64_t hits =
            zero_bytes(word ^ ('.' * kOnes)) | zero_bytes(word ^ ('!' * kOnes)) | zero_bytes(word ^ ('?' * kOnes));
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      }
    }
    while (i < size_ && !is_terminal(bytes_[i])) ++i;
    return i;
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
  std::uint64_t start_;
};

// Any other range is decoded once into the caller's buffer, one word per
// character: its offset from the range start in the high half, whether it
// opens its line in bit 31, the code point below (a quote marker read as white
// space holds ' ').
class DecodedChars {
 public:
  DecodedChars(std::string_view range, std::uint64_t start, QuoteMarkers markers, std::vector<std::uint64_t>& buffer)
      : start_(start), end_(start + range.size()) {
    decode(range, markers, buffer);
    chars_ = buffer.data();
    size_ = buffer.size();
  }

  std::size_t size() const { return size_; }
  char32_t operator[](std::size_t i) const { return static_cast<char32_t>(chars_[i] & kCodePointMask); }
  bool opens_line(std::size_t i) const { return (chars_[i] & kOpensLine) != 0; }
  std::size_t offset(std::size_t i) const {
    return i < size_ ? start_ + static_cast<std::size_t>(chars_[i] >> 32) : end_;
  }
  std::size_t next_terminal(std::size_t i) const {
    while (i < size_ && !is_terminal((*this)[i])) ++i;
    return i;
  }

 private:
  static constexpr std::uint64_t kOpensLine = std::uint64_t{1} << 31;
  static constexpr std::uint64_t kCodePointMask = 0x1FFFFF;

  static void decode(std::string_view range, QuoteMarkers markers, std::vector<std::uint64_t>& out) {
    out.clear();
    out.reserve(range.size());
    bool line_blank = true;
    bool later_line = false;
    for (std::size_t pos = 0; pos < range.size();) {
      auto [c, length] = decode_utf8(range, pos);
      if (markers == QuoteMarkers::WhiteSpace && later_line && line_blank && c == '>') c = ' ';
      const bool space = is_white_space(c);
      out.push_back((static_cast<std::uint64_t>(pos) << 32) | (!space && line_blank ? kOpensLine : 0) | c);
      if (!space) line_blank = false;
      if (c == '\n') {
        line_blank = true;
        later_line = true;
      }
      pos += length;
    }
  }

  const std::uint64_t* chars_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t start_;
  std::uint64_t end_;
};

// An ASCII range with its quote markers read as white space, for AsciiChars:
// a ">" on a later line with nothing but white space and markers before it.
std::string_view blank_quote_markers(std::string_view range, std::string& out) {
  out.assign(range);
  bool line_blank = true;
  bool later_line = false;
  for (char& c : out) {
    if (later_line && line_blank && c == '>') c = ' ';
    if (!is_white_space(static_cast<unsigned char>(c))) line_blank = false;
    if (c == '\n') {
      line_blank = true;
      later_line = true;
    }
  }
  return out;
}

// Calls `use` with the characters of text[start, end) as one of the classes above.
template <class Use>
void with_chars(std::string_view text, std::uint64_t start, std::uint64_t end, QuoteMarkers markers,
                CharBuffers& buffers, Use&& use) {
  const std::string_view range = span_text(Span{start, end}, text);
  if (!is_ascii(range)) {
    use(DecodedChars(range, start, markers, buffers.decoded));
  } else if (markers == QuoteMarkers::Text || range.find('>') == std::string_view::npos) {
    use(AsciiChars(range, start));
  } else {
    use(AsciiChars(blank_quote_markers(range, buffers.ascii), start));
  }
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_closer(char32_t c) {
  return c == '"' || c == '\'' || c == ')' || c == ']' || c == U'\u201D' || c == U'\u2019';
}
// What may begin the sentence after a boundary.
bool may_open_sentence(char32_t c) {
  return is_uppercase(c) || is_ascii_digit(c) || c == '"' || c == '\'' || c == '(' ||
         c == U'\u2018' || c == U'\u201C';
}
bool is_word_piece(char32_t c) {
  return is_alphanumeric(c) || c == '\'' || c == '(' || c == ')' || c == '-' || c == '.' ||
         c == U'\u2019';
}
bool joins_word(char32_t c) { return c == '\'' || c == '-' || c == U'\u2019'; }
bool joins_number(char32_t c) { return c == '.' || c == ','; }

// Up to eight bytes as one number, for comparing short words at once.
std::uint64_t pack(std::string_view word) {
  std::uint64_t out = 0;
  for (const char c : word) out = (out << 8) | static_cast<unsigned char>(c);
  return out;
}

bool is_abbreviation(std::string_view word, std::size_t chars) {
  // The longest entry is four characters and a stop, and lower-casing never
  // shortens a word, so longer words need no case mapping.
  if (chars > 4) return false;
  if (chars == word.size()) {  // ASCII: lower-cased here, as ICU would
    std::array<char, 5> key{};
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    key[word.size()] = '.';
    static const std::array<std::uint64_t, kAbbreviations.size()> packed = [] {
      std::array<std::uint64_t, kAbbreviations.size()> out{};
      for (std::size_t i = 0; i < kAbbreviations.size(); ++i) out[i] = pack(kAbbreviations[i]);
      return out;
    }();
    const std::uint64_t lowered = pack(std::string_view(key.data(), word.size() + 1));
    return std::find(packed.begin(), packed.end(), lowered) != packed.end();
  }
  const std::string key = to_lower(word) + ".";
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), key) != kAbbreviations.end();
}

// Whether the single full stop at d ends no sentence.
template <class Chars>
bool is_guarded(std::string_view text, const Chars& c, std::size_t d) {
  std::size_t w = d;
  while (w > 0 && is_word_piece(c[w - 1])) --w;
  // Also a stop that opens the block: there is no word before it.
  if (w == d) return false;
  const std::string_view word = text.substr(c.offset(w), c.offset(d) - c.offset(w));
  if (is_abbreviation(word, d - w)) return true;
  if (d - w == 1 && c[w] >= 'A' && c[w] <= 'Z') return true;
  if (is_ordinal_word(word)) return true;
  return c.opens_line(w) && is_enumeration_label(word);
}

template <class Chars, class Part, class Joiner>
std::size_t extend_token(const Chars& c, std::size_t y, std::size_t to, Part part, Joiner joiner) {
  while (y < to) {
    if (part(c[y])) {
      ++y;
    } else if (joiner(c[y]) && y + 1 < to && part(c[y + 1])) {
      y += 2;
    } else {
      break;
    }
  }
  return y;
}

// Calls `add` with each token of characters [from, to).
template <class Chars, class Add>
void read_tokens(const Chars& c, std::size_t from, std::size_t to, Add&& add) {
  std::size_t x = from;
  while (x < to) {
    if (is_white_space(c[x])) {
      ++x;
      continue;
    }
    std::size_t y = x + 1;
    TokenKind kind = TokenKind::Other;
    if (is_alphabetic(c[x])) {
      kind = TokenKind::Word;
      y = extend_token(c, y, to, [](char32_t x) { return is_alphanumeric(x); }, joins_word);
    } else if (is_ascii_digit(c[x])) {
      kind = TokenKind::Number;
      y = extend_token(c, y, to, is_ascii_digit, joins_number);
    }
    add(c.offset(x), c.offset(y), kind);
    x = y;
  }
}

template <class Chars>
void emit(TextModel& out, std::string_view text, const Chars& c, std::size_t from, std::size_t to) {
  const std::size_t start = c.offset(from);
  const std::size_t end = c.offset(to);
  if (end <= start) return;
  out.add_sentence(start, end, starts_with_citation_signal(text.substr(start, end - start)));
  read_tokens(c, from, to, [&](std::size_t token_start, std::size_t token_end, TokenKind kind) {
    out.add_token(Token{static_cast<std::uint32_t>(token_start), static_cast<std::uint32_t>(token_end), kind});
  });
}

template <class Chars>
void split_chars(std::string_view text, const Chars& c, TextModel& out) {
  const std::size_t n = c.size();
  bool open = false;
  std::size_t s = 0;
  std::size_t d = 0;
  while (d < n) {
    if (!open) {
      if (is_white_space(c[d])) {
        ++d;
        continue;
      }
      open = true;
      s = d;
    }
    if (!is_terminal(c[d])) {
      d = c.next_terminal(d + 1);
      continue;
    }
    std::size_t k = d + 1;
    while (k < n && is_terminal(c[k])) ++k;
    std::size_t j = k;
    while (j < n && is_closer(c[j])) ++j;
    std::size_t i = j;
    while (i < n && is_white_space(c[i])) ++i;
    if (i == n) {  // terminals, closers and maybe white space end the block
      emit(out, text, c, s, j);
      return;
    }
    const bool single_stop = c[d] == '.' && k == d + 1;
    if (i == j || !may_open_sentence(c[i]) || (single_stop && is_guarded(text, c, d))) {
      d = k;
      continue;
    }
    emit(out, text, c, s, j);
    open = false;
    d = i;
  }
  if (open) {
    std::size_t to = n;
    while (to > s && is_white_space(c[to - 1])) --to;
    emit(out, text, c, s, to);
  }
}

}  // namespace

// ASCII words are read here; past ASCII, \d and case folding reach further
// and the regex answers.
bool is_ordinal_word(std::string_view word) {
  if (!is_ascii(word)) return ordinal_regex().is_match(word);
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  if (digits == 0) return false;
  std::string suffix(word.substr(digits));
  for (char& c : suffix) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return suffix == "d" || suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th";
}

bool is_enumeration_label(std::string_view word) {
  if (word.starts_with('(')) word.remove_prefix(1);
  if (word.ends_with(')')) word.remove_suffix(1);
  if (word.empty() || word.size() > 3) return false;
  const bool digits = std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool numerals =
      std::all_of(word.begin(), word.end(), [](char c) { return std::string_view("ivxlcIVXLC").find(c) != std::string_view::npos; });
  return digits || numerals || (word.size() == 1 && is_ascii_letter(word[0]));
}

void SentenceSplitter::add_sentences(std::string_view text, std::uint64_t start, std::uint64_t end,
                                     QuoteMarkers markers, TextModel& model) {
  with_chars(text, start, end, markers, buffers_, [&](const auto& c) { split_chars(text, c, model); });
}

void add_sentences(std::string_view text, std::uint64_t start, std::uint64_t end, QuoteMarkers markers,
                   TextModel& model) {
  SentenceSplitter().add_sentences(text, start, end, markers, model);
}

TextModel split_sentences(std::string_view text, std::uint64_t start, std::uint64_t end, QuoteMarkers markers) {
  TextModel model(text.size());
  model.add_block(BlockKind::Paragraph, start, end);
  add_sentences(text, start, end, markers, model);
  return model;
}

std::vector<Token> tokenize(std::string_view text, std::uint64_t start, std::uint64_t end, QuoteMarkers markers) {
  CharBuffers buffers;
  std::vector<Token> tokens;
  with_chars(text, start, end, markers, buffers, [&](const auto& c) {
    read_tokens(c, 0, c.size(), [&](std::size_t token_start, std::size_t token_end, TokenKind kind) {
      tokens.push_back(Token{static_cast<std::uint32_t>(token_start), static_cast<std::uint32_t>(token_end), kind});
    });
  });
  return tokens;
}

bool has_reporter_citation(std::string_view text) {
  if (!is_ascii(text)) return reporter_regex().is_match(text);
  // reporter_regex read over ASCII, where \d is [0-9] and White_Space is
  // [\t\n\v\f\r ]: a digit, white space, a capital and at most fifteen
  // letters or stops, white space, a digit. The letters run up to the white
  // space, so only a digit just before white space can begin a match.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!digit(text[i]) || !space(text[i + 1])) continue;
    std::size_t j = i + 1;
    while (j < n && space(text[j])) ++j;
    if (j == n || text[j] < 'A' || text[j] > 'Z') continue;
    std::size_t k = j + 1;
    while (k < n && k - j <= 16 && (is_ascii_letter(text[k]) || text[k] == '.')) ++k;
    if (k - j > 16 || k == n || !space(text[k])) continue;
    while (k < n && space(text[k])) ++k;
    if (k < n && digit(text[k])) return true;
  }
  return false;
}

bool starts_with_citation_signal(std::string_view sentence_text) {
  std::size_t at = 0;
  while (at < sentence_text.size()) {
    const auto [c, length] = decode_utf8(sentence_text, at);
    if (!is_white_space(c) && c != '"' && c != '\'' && c != U'\u2018' && c != U'\u201C') break;
    at += length;
  }
  const std::string_view rest = sentence_text.substr(at);
  if (has_reporter_citation(rest)) return true;
  for (const std::string_view signal : kCitationSignals) {
    if (rest.size() <= signal.size() || !rest.starts_with(signal)) continue;
    if (!is_white_space(decode_utf8(rest, signal.size()).code_point)) continue;
    if (case_style_regex().is_match(rest.substr(signal.size()))) return true;
  }
  return false;
}

}  // namespace quorvel::core
