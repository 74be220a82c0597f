// Line matching behind diff_lines: which lines of two sequences to keep,
// remove and add. Lines are ids, equal exactly when the lines are equal.
//
// Both methods give the same script: walking from the first lines, equal lines
// are kept, and otherwise a removal comes before an addition unless only the
// addition keeps the script shortest. The table method takes time and memory
// proportional to the product of the line counts; the other runs Myers' search
// (time proportional to (N+M)·D for D removals and additions) and keeps only
// about √(N+M) of its layers of at most N+M+1 entries, so a large input cannot
// exhaust memory. It first sets aside the lines found on one side only, which
// can never be kept, so D counts only edits among the lines both sides share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::flow::internal {

enum class LineStep : std::uint8_t { Keep, Remove, Add };

// Above this many table cells ((old + 1) × (new + 1)) match_lines leaves the
// table for Myers' search.
inline constexpr std::uint64_t kMaxTableCells = std::uint64_t{1} << 22;

std::vector<LineStep> match_lines(std::span<const std::uint32_t> old_lines,
                                  std::span<const std::uint32_t> new_lines);

// The longest-common-subsequence table, filled from the end.
std::vector<LineStep> match_lines_by_table(std::span<const std::uint32_t> old_lines,
                                           std::span<const std::uint32_t> new_lines);

std::vector<LineStep> match_lines_by_myers(std::span<const std::uint32_t> old_lines,
                                           std::span<const std::uint32_t> new_lines);

}  // namespace quorvel::flow::internal
