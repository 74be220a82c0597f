/*
 * Wraps report text in terminal colour sequences and decides whether standard output should
 * receive them. report_style takes one snapshot of that decision, and its `color` member is what
 * the helpers below take as an argument, so they never query the terminal themselves. The
 * `*_when_color` helpers and paint_by_severity all go through styled, which is itself built on
 * open_style and close_style.
 */
#include "cli/style.h"

#include <unistd.h>

#include <cstdlib>

namespace quorvel::cli {

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool color_enabled() {
  return stdout_is_terminal() && std::getenv("NO_COLOR") == nullptr;
}

ReportStyle report_style() {
  return {.color = color_enabled(), .escape_controls = stdout_is_terminal()};
}

std::string styled(std::string_view codes, std::string_view text) {
  std::string out;
  open_style(out, true, codes);
  out += text;
  close_style(out, true);
  return out;
}

void open_style(std::string& out, bool color, std::string_view codes) {
  if (!color) return;
  out += "\x1b[";
  out += codes;
  out += 'm';
}

void close_style(std::string& out, bool color) {
  if (color) out += "\x1b[0m";
}

std::string dim_when_color(bool color, std::string_view text) {
  return color ? styled(kDim, text) : std::string(text);
}

std::string bold_when_color(bool color, std::string_view text) {
  return color ? styled(kBold, text) : std::string(text);
}

std::string green_when_color(bool color, std::string_view text) {
  return color ? styled(kGreen, text) : std::string(text);
}

std::string paint_by_severity(core::Severity severity, std::string_view text, bool color) {
  return color ? styled(severity_color(severity), text) : std::string(text);
}

std::string_view severity_color(core::Severity severity) {
  switch (severity) {
    case core::Severity::Error: return kRed;
    case core::Severity::Warning: return kYellow;
    case core::Severity::Suggestion: return kCyan;
  }
  // Reached only by a value outside the three cases above, such as one made by a cast; without it
  // control would run off the end of the function.
  return kYellow;
}

}  // namespace quorvel::cli
