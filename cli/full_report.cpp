#include "cli/full_report.h"

#include <vector>

#include "cli/terminal_text.h"

namespace quorvel::cli {

std::string render_full_report(const core::LintResult& result, ReportStyle style) {
  const bool color = style.color;
  const auto shown = [&](const std::string& text) {
    return shown_text(style.escape_controls, text);
  };
  std::vector<std::string> lines;
  if (result.findings.empty()) lines.push_back(green_when_color(color, "✓ No issues found."));
  for (const core::Finding& finding : result.findings) {
    const std::string position =
        std::to_string(finding.line) + ":" + std::to_string(finding.column);
    lines.push_back(paint_by_severity(finding.severity, position, color) + " " +
                    bold_when_color(color, shown(finding.rule_id)) + " " + shown(finding.message));
    lines.push_back("  " + dim_when_color(color, shown(finding.excerpt)));
    if (finding.suggestion) {
      lines.push_back("  " + dim_when_color(color, "Suggestion: " + shown(*finding.suggestion)));
    }
  }
  lines.push_back("\nHuman-likeness score: " + std::to_string(result.score) + "/100 (" +
                  std::to_string(result.words) + " words, " + std::to_string(result.sentences) +
                  " sentences)");
  return join_lines(lines);
}

}  // namespace quorvel::cli
