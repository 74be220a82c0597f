#include "cli/full_report.h"

#include <string>

#include "cli/terminal_text.h"

namespace quorvel::cli {

core::Status<> stream_full_report(const core::LintResult& result, ReportStyle style,
                                  const std::function<core::Status<>(std::string_view)>& sink) {
  constexpr std::size_t kPieceBytes = 64 * 1024;
  const bool color = style.color;
  const auto shown = [&](std::string_view text) { return shown_text(style.escape_controls, text); };
  std::string piece;
  bool first = true;
  const auto add_line = [&](const std::string& line) -> core::Status<> {
    if (!first) piece += '\n';
    first = false;
    piece += line;
    if (piece.size() < kPieceBytes) return core::Ok{};
    auto passed = sink(piece);
    piece.clear();
    return passed;
  };
  if (result.findings.empty()) {
    if (auto added = add_line(green_when_color(color, "✓ No issues found.")); !added) return added;
  }
  for (const core::Finding& finding : result.findings) {
    const std::string position = std::to_string(finding.line) + ":" + std::to_string(finding.column);
    std::string head = paint_by_severity(finding.severity, position, color) + " " +
                       bold_when_color(color, shown(finding.rule_id)) + " " + shown(finding.message);
    if (auto added = add_line(head); !added) return added;
    if (auto added = add_line("  " + dim_when_color(color, shown(finding.excerpt))); !added) return added;
    if (finding.suggestion) {
      if (auto added = add_line("  " + dim_when_color(color, "Suggestion: " + shown(*finding.suggestion))); !added) {
        return added;
      }
    }
  }
  const std::string score = "\nHuman-likeness score: " + std::to_string(result.score) + "/100 (" +
                            std::to_string(result.words) + " words, " + std::to_string(result.sentences) +
                            " sentences)";
  if (auto added = add_line(score); !added) return added;
  return sink(piece);
}

std::string render_full_report(const core::LintResult& result, ReportStyle style) {
  std::string out;
  [[maybe_unused]] auto collected = stream_full_report(result, style, [&](std::string_view piece) -> core::Status<> {
    out += piece;
    return core::Ok{};
  });
  return out;
}

}  // namespace quorvel::cli
