// Applies the fixes of a finding list to the text they were computed on. Used by
// `--fix` and `--diff` on plain text and by the interactive terminal. Machine-
// applicable edits always qualify; maybe-incorrect ones (judge rewrites) only
// when the caller allows them.
//
//   std::string revised = apply_fixes(text, result.findings);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace quorvel::core {

// The edits that qualify, in finding order and, within a finding, in edit
// order: from fixes that are machine-applicable (or maybe-incorrect when
// allowed), with start <= end <= text_len. Points into `findings`.
std::vector<const FixEdit*> applicable_edits(const std::vector<Finding>& findings,
                                             std::uint64_t text_len, bool allow_maybe_incorrect);

// The revised text. Qualifying edits apply in text order (ties in finding
// order); an edit that starts inside text already replaced is skipped, and so is
// one whose range is not on character boundaries of `text`, which would
// otherwise cut a character in two.
std::string apply_edits(std::string_view text, const std::vector<Finding>& findings,
                        bool allow_maybe_incorrect);

// apply_edits with machine-applicable edits only.
std::string apply_fixes(std::string_view text, const std::vector<Finding>& findings);

}  // namespace quorvel::core
