/*
 * Splices replacement strings into a text. Edits are first filtered by applicability and range, as
 * pointers into the findings, then sorted by position and applied in one left-to-right pass that
 * copies the untouched text between them. Ranges are byte offsets into the original text, so none
 * needs adjusting as the output grows or shrinks.
 */
#include "core/fix.h"

#include <algorithm>

#include "core/unicode.h"

namespace quorvel::core {

std::vector<const FixEdit*> applicable_edits(const std::vector<Finding>& findings,
                                             std::uint64_t text_len, bool allow_maybe_incorrect) {
  std::vector<const FixEdit*> edits;
  for (const Finding& finding : findings) {
    if (!finding.fix) continue;
    const bool qualifies = finding.fix->applicability == Applicability::MachineApplicable ||
                           (allow_maybe_incorrect &&
                            finding.fix->applicability == Applicability::MaybeIncorrect);
    if (!qualifies) continue;
    for (const FixEdit& edit : finding.fix->edits) {
      if (edit.range.start <= edit.range.end && edit.range.end <= text_len) {
        edits.push_back(&edit);
      }
    }
  }
  return edits;
}

std::string apply_edits(std::string_view text, const std::vector<Finding>& findings,
                        bool allow_maybe_incorrect) {
  std::vector<const FixEdit*> edits = applicable_edits(findings, text.size(), allow_maybe_incorrect);
  std::stable_sort(edits.begin(), edits.end(), [](const FixEdit* a, const FixEdit* b) {
    // On an equal start the shorter range goes first, so an insertion at 5..5 and a replacement of
    // 5..9 both apply; in the other order the insertion would start before position 9 and be
    // dropped.
    if (a->range.start != b->range.start) return a->range.start < b->range.start;
    return a->range.end < b->range.end;
  });
  std::string out;
  out.reserve(text.size());
  std::uint64_t position = 0;
  for (const FixEdit* edit : edits) {
    // After an edit of 3..7, one starting at 5 is dropped and one starting at 7 still applies.
    if (edit->range.start < position) continue;
    if (!is_char_boundary(text, edit->range.start) || !is_char_boundary(text, edit->range.end)) {
      continue;
    }
    out.append(text.substr(position, edit->range.start - position));
    out.append(edit->replacement);
    position = edit->range.end;
  }
  out.append(text.substr(position));
  return out;
}

std::string apply_fixes(std::string_view text, const std::vector<Finding>& findings) {
  return apply_edits(text, findings, false);
}

}  // namespace quorvel::core
