#include "flow/internal/line_match.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_set>

#include "core/fatal.h"

namespace quorvel::flow::internal {
namespace {

using Lines = std::span<const std::uint32_t>;

void append_steps(std::vector<LineStep>& steps, std::size_t count, LineStep step) {
  steps.insert(steps.end(), count, step);
}

// The edit script both methods produce: equal lines are kept; otherwise
// `remove_next(i, j)` says whether removing old line i (rather than adding new
// line j) keeps the script shortest. Leftovers are removed, then added.
template <class RemoveNext>
std::vector<LineStep> walk_lines(Lines old_lines, Lines new_lines, RemoveNext remove_next) {
  const std::size_t n = old_lines.size();
  const std::size_t m = new_lines.size();
  std::vector<LineStep> steps;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    if (old_lines[i] == new_lines[j]) {
      steps.push_back(LineStep::Keep);
      ++i;
      ++j;
    } else if (remove_next(i, j)) {
      steps.push_back(LineStep::Remove);
      ++i;
    } else {
      steps.push_back(LineStep::Add);
      ++j;
    }
  }
  append_steps(steps, n - i, LineStep::Remove);
  append_steps(steps, m - j, LineStep::Add);
  return steps;
}

// How many edits (removals plus additions) lead from each cell (i, j) of the
// edit graph to its end (N, M), answered from Myers' layers run backwards: layer
// d holds, for each diagonal k = i − j within reach, the smallest i from which
// the end is d edits away or fewer (the cells of a diagonal that qualify form a
// suffix of it). Only one layer of all is live while searching; checkpoints
// every `block_` layers let the queries, which come with d falling, rebuild one
// block of layers at a time.
class SuffixDistances {
 public:
  SuffixDistances(Lines old_lines, Lines new_lines)
      : a_(old_lines),
        b_(new_lines),
        n_(static_cast<std::int64_t>(old_lines.size())),
        m_(static_cast<std::int64_t>(new_lines.size())),
        end_diagonal_(n_ - m_),
        work_(static_cast<std::size_t>(n_ + m_ + 1)) {
    block_ = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n_ + m_ + 1))) + 1;
    search();
  }

  // The edits from (0, 0) to the end: the length of the shortest script.
  std::int64_t total() const { return total_; }

  // Whether the end is at most `d` edits from cell (i, j).
  bool within(std::int64_t i, std::int64_t j, std::int64_t d) {
    const std::int64_t k = i - j;
    if (!in_layer(d, k)) return false;
    load_block(d / block_);
    const auto& layer = block_layers_[static_cast<std::size_t>(d - loaded_block_ * block_)];
    return i >= layer[static_cast<std::size_t>((k - first_diagonal(d)) / 2)];
  }

 private:
  std::int64_t lowest_i(std::int64_t k) const { return std::max<std::int64_t>(0, k); }
  std::int64_t highest_i(std::int64_t k) const { return std::min(n_, m_ + k); }
  std::int64_t first_diagonal(std::int64_t d) const {
    std::int64_t first = std::max(-m_, end_diagonal_ - d);
    if ((end_diagonal_ - d - first) % 2 != 0) ++first;
    return first;
  }
  std::int64_t last_diagonal(std::int64_t d) const { return std::min(n_, end_diagonal_ + d); }
  bool in_layer(std::int64_t d, std::int64_t k) const {
    return k >= -m_ && k <= n_ && std::abs(k - end_diagonal_) <= d &&
           (end_diagonal_ - d - k) % 2 == 0;
  }
  std::int32_t& at(std::int64_t k) { return work_[static_cast<std::size_t>(k + m_)]; }

  // Slides back along diagonal k over equal lines.
  std::int64_t slide(std::int64_t i, std::int64_t k) const {
    while (i > lowest_i(k) &&
           a_[static_cast<std::size_t>(i - 1)] == b_[static_cast<std::size_t>(i - 1 - k)])
      --i;
    return i;
  }

  // Layer d into work_ from layer d − 1, which sits on the other parity.
  void compute_layer(std::int64_t d) {
    if (d == 0) {
      at(end_diagonal_) = static_cast<std::int32_t>(slide(n_, end_diagonal_));
      return;
    }
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t k = first_diagonal(d); k <= last_diagonal(d); k += 2) {
      std::int64_t best = kNone;
      if (in_layer(d - 1, k + 1)) {  // remove old line i, landing on diagonal k + 1
        const std::int64_t i = std::max<std::int64_t>(at(k + 1) - 1, lowest_i(k));
        if (i + 1 <= highest_i(k + 1)) best = i;
      }
      if (in_layer(d - 1, k - 1)) {  // add new line j, landing on diagonal k − 1
        const std::int64_t i = std::max<std::int64_t>(at(k - 1), lowest_i(k));
        if (i <= highest_i(k - 1)) best = std::min(best, i);
      }
      if (best == kNone) core::fatal("SuffixDistances: diagonal out of reach");
      at(k) = static_cast<std::int32_t>(slide(best, k));
    }
  }

  std::vector<std::int32_t> snapshot(std::int64_t d) {
    std::vector<std::int32_t> layer;
    for (std::int64_t k = first_diagonal(d); k <= last_diagonal(d); k += 2) layer.push_back(at(k));
    return layer;
  }

  void restore(std::int64_t d, const std::vector<std::int32_t>& layer) {
    std::size_t index = 0;
    for (std::int64_t k = first_diagonal(d); k <= last_diagonal(d); k += 2) at(k) = layer[index++];
  }

  void search() {
    for (std::int64_t d = 0;; ++d) {
      compute_layer(d);
      if (d % block_ == 0) checkpoints_.push_back(snapshot(d));
      if (in_layer(d, 0) && at(0) == 0) {
        total_ = d;
        return;
      }
    }
  }

  void load_block(std::int64_t block) {
    if (block == loaded_block_) return;
    const std::int64_t first = block * block_;
    const std::int64_t last = std::min(total_, first + block_ - 1);
    block_layers_.clear();
    restore(first, checkpoints_[static_cast<std::size_t>(block)]);
    block_layers_.push_back(checkpoints_[static_cast<std::size_t>(block)]);
    for (std::int64_t d = first + 1; d <= last; ++d) {
      compute_layer(d);
      block_layers_.push_back(snapshot(d));
    }
    loaded_block_ = block;
  }

  Lines a_;
  Lines b_;
  std::int64_t n_;
  std::int64_t m_;
  std::int64_t end_diagonal_;
  std::vector<std::int32_t> work_;  // indexed by diagonal + m_
  std::int64_t block_ = 1;
  std::int64_t total_ = 0;
  std::vector<std::vector<std::int32_t>> checkpoints_;  // layers 0, block_, 2·block_...
  std::vector<std::vector<std::int32_t>> block_layers_;
  std::int64_t loaded_block_ = -1;
};

// The lines that occur in both sequences, in order, and for each position of
// each sequence how many of those come before it. A line found on one side
// only is never kept, so the search runs over the shared lines alone and a
// diff where most lines changed costs little more than reading it.
struct SharedLines {
  std::vector<std::uint32_t> old_shared, new_shared;
  std::vector<bool> old_is_shared, new_is_shared;
  std::vector<std::int64_t> old_before, new_before;  // one entry per position, plus the end
};

SharedLines find_shared_lines(Lines old_lines, Lines new_lines) {
  std::unordered_set<std::uint32_t> in_old(old_lines.begin(), old_lines.end());
  std::unordered_set<std::uint32_t> in_new(new_lines.begin(), new_lines.end());
  SharedLines shared;
  auto mark = [](Lines lines, const std::unordered_set<std::uint32_t>& other, std::vector<std::uint32_t>& kept,
                 std::vector<bool>& is_shared, std::vector<std::int64_t>& before) {
    is_shared.reserve(lines.size());
    before.reserve(lines.size() + 1);
    for (const std::uint32_t line : lines) {
      before.push_back(static_cast<std::int64_t>(kept.size()));
      const bool found = other.contains(line);
      is_shared.push_back(found);
      if (found) kept.push_back(line);
    }
    before.push_back(static_cast<std::int64_t>(kept.size()));
  };
  mark(old_lines, in_new, shared.old_shared, shared.old_is_shared, shared.old_before);
  mark(new_lines, in_old, shared.new_shared, shared.new_is_shared, shared.new_before);
  return shared;
}

}  // namespace

std::vector<LineStep> match_lines(Lines old_lines, Lines new_lines) {
  const std::uint64_t cells = (std::uint64_t{old_lines.size()} + 1) * (new_lines.size() + 1);
  if (cells <= kMaxTableCells) return match_lines_by_table(old_lines, new_lines);
  return match_lines_by_myers(old_lines, new_lines);
}

std::vector<LineStep> match_lines_by_table(Lines old_lines, Lines new_lines) {
  const std::size_t n = old_lines.size();
  const std::size_t m = new_lines.size();
  const std::size_t width = m + 1;
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      cell(i, j) = old_lines[i] == new_lines[j] ? cell(i + 1, j + 1) + 1
                                                : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  return walk_lines(old_lines, new_lines, [&](std::size_t i, std::size_t j) {
    return cell(i + 1, j) >= cell(i, j + 1);
  });
}

// The table's walk needs only one answer per edit: whether removing the old
// line still leaves a shortest script, i.e. whether the cell below is one edit
// nearer the end. (The table prefers the addition exactly when it keeps more
// common lines, which is when the removal does not.) The distances are those
// of the shared lines: a line on one side only adds one edit to every path
// past it, so an old one is always removed at once, and for the others the
// question reads the same over the shared lines.
std::vector<LineStep> match_lines_by_myers(Lines old_lines, Lines new_lines) {
  if (old_lines.size() + new_lines.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    core::fatal("match_lines_by_myers: too many lines");
  }
  const SharedLines shared = find_shared_lines(old_lines, new_lines);
  if (shared.old_shared.empty()) {
    return walk_lines(old_lines, new_lines, [](std::size_t, std::size_t) { return true; });
  }
  SuffixDistances distances(shared.old_shared, shared.new_shared);
  // The shared lines' distance from the walk's cell; the walk stays on a
  // shortest script, so it only falls and the queries come in falling order.
  std::int64_t remaining = distances.total();
  return walk_lines(old_lines, new_lines, [&](std::size_t i, std::size_t j) {
    if (!shared.old_is_shared[i]) return true;
    const bool remove = distances.within(shared.old_before[i] + 1, shared.new_before[j], remaining - 1);
    if (remove || shared.new_is_shared[j]) --remaining;
    return remove;
  });
}

}  // namespace quorvel::flow::internal
