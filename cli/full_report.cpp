#include "cli/full_report.h"

#include <charconv>
#include <string>

#include "cli/terminal_text.h"

namespace quorvel::cli {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

void append_number(std::string& out, std::uint64_t number) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out.append(buffer, end);
}

// One finding's lines, each after a line break, appended to the piece.
void append_finding(std::string& piece, const core::Finding& finding, ReportStyle style) {
  const bool color = style.color;
  const auto shown = [&](std::string_view text) { append_shown_text(piece, style.escape_controls, text); };
  piece += '\n';
  open_style(piece, color, severity_color(finding.severity));
  append_number(piece, finding.line);
  piece += ':';
  append_number(piece, finding.column);
  close_style(piece, color);
  piece += ' ';
  open_style(piece, color, kBold);
  shown(finding.rule_id);
  close_style(piece, color);
  piece += ' ';
  shown(finding.message);
  piece += "\n  ";
  open_style(piece, color, kDim);
  shown(finding.excerpt);
  close_style(piece, color);
  if (finding.suggestion) {
    piece += "\n  ";
    open_style(piece, color, kDim);
    piece += "Suggestion: ";
    shown(*finding.suggestion);
    close_style(piece, color);
  }
}

}  // namespace

core::Status<> stream_full_report(const core::LintResult& result, ReportStyle style,
                                  const std::function<core::Status<>(std::string_view)>& sink) {
  // Every line is written after a line break, and the first piece goes out
  // without its first one, so the lines come out joined with "\n".
  std::string piece;
  piece.reserve(kPieceBytes);
  bool first_piece = true;
  const auto send = [&]() {
    std::string_view ready = piece;
    if (first_piece) ready.remove_prefix(1);
    first_piece = false;
    auto passed = sink(ready);
    piece.clear();
    return passed;
  };
  if (result.findings.empty()) piece += "\n" + green_when_color(style.color, "✓ No issues found.");
  for (const core::Finding& finding : result.findings) {
    append_finding(piece, finding, style);
    if (piece.size() < kPieceBytes) continue;
    if (auto passed = send(); !passed) return passed;
  }
  piece += "\n\nHuman-likeness score: " + std::to_string(result.score) + "/100 (" + std::to_string(result.words) +
           " words, " + std::to_string(result.sentences) + " sentences)";
  return send();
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
