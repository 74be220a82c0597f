// The line diff of a revision: which lines of a text it keeps, removes and
// adds, trimmed to the changed lines and their neighbours. The command line's
// `--diff` and the interactive terminal's `/fix` both show it.
//
//   auto entries = diff_with_context(diff_lines(old_text, new_text), 1);
//   for (const DiffEntry& entry : entries) show(entry);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::flow {

enum class DiffKind : std::uint8_t {
  Equal,    // in both texts; the text is the old one's
  Removed,  // only in the old text
  Added,    // only in the new text
};

// One line, without its line terminator.
struct DiffLine {
  DiffKind kind = DiffKind::Equal;
  std::string text;
  bool operator==(const DiffLine&) const = default;
};

// Stands for one run of unchanged lines left out of a diff.
struct Gap {
  bool operator==(const Gap&) const = default;
};

using DiffEntry = std::variant<DiffLine, Gap>;

// Lines end at "\n" (a "\r" before it goes with it); a final terminator does not
// start an empty line. Lines equal at both ends are matched first; the lines
// between are matched to keep as many as possible, removals before additions
// where the choice makes no difference.
std::vector<DiffLine> diff_lines(std::string_view old_text, std::string_view new_text);

// The changed lines and up to `context` lines either side; each run of lines
// left out becomes one Gap.
std::vector<DiffEntry> diff_with_context(const std::vector<DiffLine>& lines, std::size_t context);

}  // namespace quorvel::flow
