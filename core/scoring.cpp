#include "core/scoring.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "core/fatal.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

// The word expression "(?u)\b[\w'’-]+\b" needs no regex engine: inside a
// maximal run of word characters, apostrophes, right single quotation marks
// and hyphens, the leftmost match runs from the run's first word character to
// just after its last one (the only two boundaries that can hold a match), and
// a run without a word character holds none. So each run is at most one word.
bool is_word_joiner(char32_t c) { return c == '\'' || c == U'\u2019' || c == '-'; }

// How a byte reads where it starts a character: ASCII, most of any text, is
// classified by table without decoding (its word characters are
// is_word_char's ASCII ones, its joiners the apostrophe and the hyphen); a
// byte past ASCII sends the character to the decoder.
enum class ByteClass : std::uint8_t { Other, Word, Joiner, NonAscii };

constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    classes[c] = c >= 0x80 ? ByteClass::NonAscii
                 : word    ? ByteClass::Word
                 : c == '\'' || c == '-' ? ByteClass::Joiner
                                         : ByteClass::Other;
  }
  return classes;
}();

ByteClass class_of(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

constexpr std::array<std::uint8_t, 128> kWordBits = [] {
  std::array<std::uint8_t, 128> bits{};
  for (std::size_t c = 0; c < bits.size(); ++c) {
    bits[c] = kByteClasses[c] == ByteClass::Word ? 1 : kByteClasses[c] == ByteClass::Joiner ? 2 : 0;
  }
  return bits;
}();

// Calls `visit(start, end)` for every word of `text`, left to right.
template <class Visit>
void for_each_word(std::string_view text, Visit visit) {
  constexpr std::size_t kNoWord = std::numeric_limits<std::size_t>::max();
  std::size_t first_word = kNoWord;  // in the current run
  std::size_t after_last_word = 0;
  auto end_run = [&] {
    if (first_word != kNoWord) visit(first_word, after_last_word);
    first_word = kNoWord;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const ByteClass byte_class = class_of(text[i]);
    if (byte_class == ByteClass::Word) {
      if (first_word == kNoWord) first_word = i;
      do {
        ++i;
      } while (i < text.size() && class_of(text[i]) == ByteClass::Word);
      after_last_word = i;
      continue;
    }
    if (byte_class != ByteClass::NonAscii) {
      if (byte_class == ByteClass::Other) end_run();
      ++i;
      continue;
    }
    const DecodedChar d = decode_utf8(text, i);
    if (is_word_char(d.code_point)) {
      if (first_word == kNoWord) first_word = i;
      after_last_word = i + d.length;
    } else if (!is_word_joiner(d.code_point)) {
      end_run();
    }
    i += d.length;
  }
  end_run();
}

void check_offset(std::string_view text, std::uint64_t offset) {
  if (offset > text.size() || !is_char_boundary(text, offset)) {
    fatal(fmt::format("offset {} is not a character boundary of a text of {} bytes", offset,
                      text.size()));
  }
}

// The text of line `index` (0-based), without its "\n".
std::string_view line_text(std::string_view text, const std::vector<std::uint64_t>& starts,
                           std::size_t index) {
  const std::uint64_t begin = starts[index];
  const std::uint64_t end = index + 1 < starts.size() ? starts[index + 1] - 1 : text.size();
  return text.substr(begin, end - begin);
}

// Walks forward through the text answering positions for ascending offsets, so
// that columns on a long line are never recounted from the line's start.
class PositionSweep {
 public:
  PositionSweep(std::string_view text, const std::vector<std::uint64_t>& starts)
      : text_(text), starts_(starts) {}

  LineColumn advance_to(std::uint64_t offset) {
    if (line_ + 1 < starts_.size() && starts_[line_ + 1] <= offset) {
      const auto next = std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(line_) + 1,
                                         starts_.end(), offset);
      line_ = static_cast<std::size_t>(next - starts_.begin()) - 1;
      offset_ = starts_[line_];
      units_ = 0;
    }
    units_ += utf16_length(text_.substr(offset_, offset - offset_));
    offset_ = offset;
    return {line_ + 1, units_ + 1};
  }

 private:
  std::string_view text_;
  const std::vector<std::uint64_t>& starts_;
  std::size_t line_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t units_ = 0;
};

// The findings are sorted by start, so their starts come in order as they
// stand. So do their ends when the ends are in order too, as they mostly are;
// otherwise the ends alone are sorted first. Starts and ends are then merged
// into one sweep over the text, with no query list as long as the findings
// unless the ends need one.
void fill_positions(std::string_view text, const std::vector<std::uint64_t>& starts,
                    std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    const Span& span = finding.span;
    if (span.start > text.size() || span.end > text.size() ||
        !is_char_boundary(text, span.start) || !is_char_boundary(text, span.end)) {
      fatal(fmt::format("finding of {} has span [{}, {}) off the character boundaries of a text "
                        "of {} bytes",
                        finding.rule_id, span.start, span.end, text.size()));
    }
  }
  const bool ends_in_order = std::is_sorted(
      findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.span.end < b.span.end; });
  std::vector<std::size_t> end_order;  // the findings by end, when not as they stand
  if (!ends_in_order) {
    end_order.resize(findings.size());
    std::iota(end_order.begin(), end_order.end(), std::size_t{0});
    std::sort(end_order.begin(), end_order.end(),
              [&](std::size_t a, std::size_t b) { return findings[a].span.end < findings[b].span.end; });
  }
  PositionSweep sweep(text, starts);
  std::size_t next_start = 0;
  std::size_t next_end = 0;
  while (next_end < findings.size()) {
    Finding& ending = findings[ends_in_order ? next_end : end_order[next_end]];
    if (next_start < findings.size() && findings[next_start].span.start <= ending.span.end) {
      Finding& starting = findings[next_start++];
      const LineColumn position = sweep.advance_to(starting.span.start);
      starting.line = position.line;
      starting.column = position.column;
    } else {
      const LineColumn position = sweep.advance_to(ending.span.end);
      ending.end_line = position.line;
      ending.end_column = position.column;
      ++next_end;
    }
  }
}

// Findings are sorted by start, so those on one line are neighbours and share
// one trimmed excerpt: one copy per line, however many findings it has.
void fill_excerpts(std::string_view text, const std::vector<std::uint64_t>& starts,
                   std::vector<Finding>& findings) {
  std::uint64_t cached_line = 0;
  SharedText cached;
  for (Finding& finding : findings) {
    if (finding.line != cached_line) {
      cached_line = finding.line;
      cached = finding.line >= 1 && finding.line <= starts.size()
                   ? SharedText(trim_white_space(line_text(text, starts, finding.line - 1)))
                   : SharedText();
    }
    finding.excerpt = cached;
  }
}

double severity_weight(Severity severity) {
  switch (severity) {
    case Severity::Error: return 5.0;
    case Severity::Warning: return 3.0;
    case Severity::Suggestion: return 1.0;
  }
  return 1.0;
}

double finding_penalty(const Finding& finding) {
  if (finding.intent != Intent::Detection) return 0.0;
  const double weight = finding.weight ? static_cast<double>(*finding.weight) : 1.0;
  const double confidence = finding.tier == Tier::Inferential && finding.confidence
                                ? static_cast<double>(*finding.confidence)
                                : 1.0;
  return confidence * (weight * severity_weight(finding.severity));
}

// Truncates toward zero, saturating at the 32-bit range; not-a-number gives 0.
std::int32_t saturate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t score_from_penalty(double penalty, std::uint64_t words) {
  const double x =
      penalty / static_cast<double>(std::max<std::uint64_t>(words, 1)) * -1000.0 / 100.0;
  // std::round rounds halves away from zero; std::min keeps a NaN as NaN.
  const double rounded = std::round(std::exp(x) * 100.0);
  return saturate_to_int32(std::min(rounded, 100.0));
}

}  // namespace

namespace {

// The words of a text with no code block: the runs of word characters and
// joiners that hold a word character, counted without finding their ends. A
// word character opens a word unless one came before it in the same run.
std::uint64_t count_all_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // A stretch of ASCII with its count and state in registers.
    std::uint64_t stretch_words = 0;
    unsigned in = in_word ? 1 : 0;
    for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) {
      // Bit 0: a word character; bit 1: a joiner. Arithmetic, not branches,
      // since word and non-word bytes alternate all the time.
      const unsigned bits = kWordBits[static_cast<unsigned char>(text[i])];
      const unsigned word = bits & 1;
      stretch_words += word & (in ^ 1);
      in = word | (in & (bits >> 1));
    }
    words += stretch_words;
    in_word = in != 0;
    if (i == text.size()) break;
    const DecodedChar d = decode_utf8(text, i);
    const bool word = is_word_char(d.code_point);
    words += static_cast<std::uint64_t>(word && !in_word);
    in_word = word || (in_word && is_word_joiner(d.code_point));
    i += d.length;
  }
  return words;
}

}  // namespace

std::uint64_t count_words(std::string_view text, const TextModel& model) {
  std::vector<Span> code;
  for (const Block& block : model.blocks()) {
    if (block.kind == BlockKind::Code) code.push_back({block.start, block.end});
  }
  if (code.empty()) return count_all_words(text);
  std::stable_sort(code.begin(), code.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  // Words come in ascending order, so a code span that ends before a word's end
  // can contain no later word either and is dropped for good.
  std::size_t next_code = 0;
  std::uint64_t words = 0;
  for_each_word(text, [&](std::size_t start, std::size_t end) {
    while (next_code < code.size() && code[next_code].end < end) ++next_code;
    const bool in_code = next_code < code.size() && code[next_code].start <= start;
    if (!in_code) ++words;
  });
  return words;
}

std::vector<std::uint64_t> line_starts(std::string_view text) {
  // Counted first: grown by doubling, a text of short lines would hold up to
  // twice its starts while the vector moves.
  std::size_t lines = 1;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) ++lines;
  std::vector<std::uint64_t> starts;
  starts.reserve(lines);
  starts.push_back(0);
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    starts.push_back(i + 1);
  }
  return starts;
}

LineColumn line_column(std::string_view text, const std::vector<std::uint64_t>& starts,
                       std::uint64_t offset) {
  check_offset(text, offset);
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const std::size_t count = static_cast<std::size_t>(after - starts.begin());
  const std::uint64_t line_start = count == 0 ? 0 : starts[count - 1];
  return {std::max<std::uint64_t>(count, 1),
          1 + utf16_length(text.substr(line_start, offset - line_start))};
}

namespace {

// Findings by span start, then end, ties in the order they came. The order is
// found on indices and then applied in place, so sorting never holds a second
// copy of the findings (a stable sort of the findings themselves would).
void sort_by_span(std::vector<Finding>& findings) {
  const auto before = [](const Finding& a, const Finding& b) {
    if (a.span.start != b.span.start) return a.span.start < b.span.start;
    return a.span.end < b.span.end;
  };
  if (std::is_sorted(findings.begin(), findings.end(), before)) return;
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(findings[a], findings[b]); });
  // Position i takes the finding at order[i]; each cycle of the permutation
  // is walked once, a done position marked by order[j] == j.
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (order[i] == i) continue;
    Finding held = std::move(findings[i]);
    std::size_t j = i;
    while (true) {
      const std::size_t from = order[j];
      order[j] = j;
      if (from == i) {
        findings[j] = std::move(held);
        break;
      }
      findings[j] = std::move(findings[from]);
      j = from;
    }
  }
}

}  // namespace

LintResult compute_score(std::string_view text, std::vector<Finding> findings,
                         const TextModel& model) {
  return compute_score(text, std::move(findings), model, count_words(text, model));
}

LintResult compute_score(std::string_view text, std::vector<Finding> findings,
                         const TextModel& model, std::uint64_t words) {
  return compute_score(text, std::move(findings), words, model.sentence_count());
}

LintResult compute_score(std::string_view text, std::vector<Finding> findings, std::uint64_t words,
                         std::uint64_t sentences) {
  sort_by_span(findings);
  const std::vector<std::uint64_t> starts = line_starts(text);
  fill_positions(text, starts, findings);
  fill_excerpts(text, starts, findings);

  LintResult result;
  result.words = words;
  result.sentences = sentences;
  double penalty = 0.0;
  for (const Finding& finding : findings) penalty += finding_penalty(finding);
  result.score = score_from_penalty(penalty, result.words);
  result.findings = std::move(findings);
  return result;
}

}  // namespace quorvel::core
