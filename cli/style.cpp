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
  std::string out = "\x1b[";
  out += codes;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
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
  if (!color) return std::string(text);
  switch (severity) {
    case core::Severity::Error: return styled(kRed, text);
    case core::Severity::Warning: return styled(kYellow, text);
    case core::Severity::Suggestion: return styled(kCyan, text);
  }
  return std::string(text);
}

}  // namespace quorvel::cli
