/*
 * Compares two texts line by line, then cuts the result down to the changes and their
 * surroundings. Equal lines at both ends are set aside first, and only the middle is numbered and
 * given to match_lines, which returns steps that are replayed to build the output. Lines stay
 * views into the input texts until they are copied into the result.
 */
#include "flow/diff.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "flow/internal/line_match.h"

namespace quorvel::flow {
namespace {

using internal::LineStep;

// An empty text gives no lines, while "\n" gives one empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) {
      // A last line without a newline runs to the end of the text and keeps a trailing "\r", since
      // that is dropped only before "\n".
      end = text.size();
    } else if (end > start && text[end - 1] == '\r') {
      --end;
    }
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

// Numbers the lines so that equal lines get equal ids.
class LineIds {
 public:
  // Keys are views, so the texts must outlive this object.
  std::vector<std::uint32_t> number(std::span<const std::string_view> lines) {
    std::vector<std::uint32_t> numbered;
    numbered.reserve(lines.size());
    for (const auto line : lines) {
      // The size before insertion is the next free id, so a, b, a becomes 0, 1, 0.
      const auto [it, inserted] = ids_.try_emplace(line, static_cast<std::uint32_t>(ids_.size()));
      numbered.push_back(it->second);
    }
    return numbered;
  }

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

void add_lines(std::vector<DiffLine>& out, DiffKind kind, std::span<const std::string_view> lines) {
  for (const auto line : lines) out.push_back({kind, std::string(line)});
}

}  // namespace

std::vector<DiffLine> diff_lines(std::string_view old_text, std::string_view new_text) {
  const auto old_lines = split_lines(old_text);
  const auto new_lines = split_lines(new_text);
  const std::size_t shorter = std::min(old_lines.size(), new_lines.size());
  std::size_t prefix = 0;
  while (prefix < shorter && old_lines[prefix] == new_lines[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The bound stops a line from being matched from both ends. For old "a", "a" and new "a", the
  // prefix takes one line and leaves none for the suffix.
  while (suffix < shorter - prefix &&
         old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::span<const std::string_view> old_middle(old_lines.data() + prefix,
                                                     old_lines.size() - prefix - suffix);
  const std::span<const std::string_view> new_middle(new_lines.data() + prefix,
                                                     new_lines.size() - prefix - suffix);

  std::vector<DiffLine> out;
  out.reserve(old_lines.size() + new_lines.size() - prefix - suffix);
  add_lines(out, DiffKind::Equal, std::span(old_lines).first(prefix));
  // One numbering serves both sides; with two, equal lines could get different ids and the matcher
  // would compare them wrongly.
  LineIds ids;
  const auto old_ids = ids.number(old_middle);
  const auto new_ids = ids.number(new_middle);
  // Both indexes count within the middle parts. Keep advances both, Remove only the old one and
  // Add only the new one.
  std::size_t i = 0;
  std::size_t j = 0;
  for (const LineStep step : internal::match_lines(old_ids, new_ids)) {
    switch (step) {
      case LineStep::Keep:
        out.push_back({DiffKind::Equal, std::string(old_middle[i++])});
        ++j;
        break;
      case LineStep::Remove:
        out.push_back({DiffKind::Removed, std::string(old_middle[i++])});
        break;
      case LineStep::Add:
        out.push_back({DiffKind::Added, std::string(new_middle[j++])});
        break;
    }
  }
  add_lines(out, DiffKind::Equal, std::span(old_lines).last(suffix));
  return out;
}

std::vector<DiffEntry> diff_with_context(const std::vector<DiffLine>& lines, std::size_t context) {
  std::vector<bool> kept(lines.size(), false);
  for (std::size_t c = 0; c < lines.size(); ++c) {
    if (lines[c].kind == DiffKind::Equal) continue;
    const std::size_t first = c >= context ? c - context : 0;
    // Capping the context at the line count keeps the sum from overflowing when a caller passes a
    // huge value to see everything.
    const std::size_t last = std::min(lines.size() - 1, c + std::min(context, lines.size()));
    std::fill(kept.begin() + static_cast<std::ptrdiff_t>(first),
              kept.begin() + static_cast<std::ptrdiff_t>(last) + 1, true);
  }
  std::vector<DiffEntry> out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // A gap is written only at the first line of a dropped run. With 10 lines, a change at index 5
    // and a context of 1, indexes 4 to 6 stay and gaps appear at 0 and 7.
    if (kept[k]) {
      out.emplace_back(lines[k]);
    } else if (k == 0 || kept[k - 1]) {
      out.emplace_back(Gap{});
    }
  }
  return out;
}

}  // namespace quorvel::flow
