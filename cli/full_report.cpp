/*
 * Writes the findings and the closing score line as text into a stream's buffer. Each finding is
 * appended piece by piece, with its quoted texts going through the escaping helper and the style
 * codes placed around them. After each finding the stream may hand the buffer on, and the first
 * failure ends the report. The string version runs the same code with a sink that appends to a
 * local string.
 */
#include "cli/full_report.h"

#include <charconv>
#include <string>

#include "cli/terminal_text.h"

namespace quorvel::cli {

namespace {

// The largest 64-bit number has 20 digits, so the 24 bytes always suffice and the error code needs
// no check.
void append_number(std::string& out, std::uint64_t number) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out.append(buffer, end);
}

// One finding's lines, appended to the piece without a final line break.
void append_finding(std::string& piece, const core::Finding& finding, ReportStyle style) {
  const bool color = style.color;
  const auto shown = [&](std::string_view text) { append_shown_text(piece, style.escape_controls, text); };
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

core::Status<> stream_full_report(const core::LintResult& result, ReportStyle style, ReportStream& out) {
  std::string& piece = out.text();
  if (result.findings.empty()) piece += green_when_color(style.color, "✓ No issues found.");
  for (std::size_t i = 0; i < result.findings.size(); ++i) {
    if (i > 0) piece += '\n';
    append_finding(piece, result.findings[i], style);
    // Checked only between findings, so a finding is complete in the buffer before it can be
    // handed on.
    if (auto passed = out.pass_if_full(); !passed) return passed;
  }
  piece += "\n\nHuman-likeness score: " + std::to_string(result.score) + "/100 (" + std::to_string(result.words) +
           " words, " + std::to_string(result.sentences) + " sentences)";
  return core::Ok{};
}

std::string render_full_report(const core::LintResult& result, ReportStyle style) {
  std::string text;
  ReportStream out(append_to(text));
  [[maybe_unused]] auto streamed = stream_full_report(result, style, out);
  // Hands on what is still buffered, at least the score line, which is appended after the last
  // check for a full buffer.
  [[maybe_unused]] auto finished = out.finish();
  return text;
}

}  // namespace quorvel::cli
