/*
 * Turns two versions of a text into one printable string. Equal texts end early with a fixed
 * notice; otherwise the line diff is cut to the changes with one line of context, and each entry
 * is rendered on its own and joined.
 */
#include "cli/diff.h"

#include "cli/style.h"
#include "cli/terminal_text.h"

namespace quorvel::cli {
namespace {

std::string render_entry(const DiffEntry& entry, ReportStyle style) {
  const bool color = style.color;
  if (std::holds_alternative<Gap>(entry)) return dim_when_color(color, "···");
  const auto& line = std::get<DiffLine>(entry);
  // Escaping comes before styling, so the colour codes added below are not escaped themselves.
  const std::string text = shown_text(style.escape_controls, line.text);
  switch (line.kind) {
    case DiffKind::Equal:
      return dim_when_color(color, "  " + text);
    case DiffKind::Removed:
      return color ? styled(kRed, "- " + text) : "- " + text;
    case DiffKind::Added:
      return green_when_color(color, "+ " + text);
  }
  return text;
}

}  // namespace

std::string render_diff(std::string_view old_text, std::string_view new_text, ReportStyle style) {
  if (old_text == new_text) return dim_when_color(style.color, "no applicable fixes");
  const auto entries = diff_with_context(diff_lines(old_text, new_text), 1);
  std::string out;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k > 0) out += '\n';
    out += render_entry(entries[k], style);
  }
  return out;
}

}  // namespace quorvel::cli
