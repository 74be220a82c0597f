// The colour decision and the small styling helpers every human-readable report
// uses. A styled text is ESC "[" codes "m", the text, and ESC "[0m"; with colour
// off every helper returns its text unchanged, so a report never holds an escape
// sequence unless colour is on.
//
//   const ReportStyle style = report_style();
//   lines.push_back(bold_when_color(style.color, name));
#pragma once

#include <string>
#include <string_view>

#include "core/types.h"

namespace quorvel::cli {

// How a human-readable report may write to standard output.
struct ReportStyle {
  bool color = false;  // select-graphic-rendition sequences allowed
  // Control characters from documents, file names and rules are written as
  // escapes, so none of them reaches a terminal raw.
  bool escape_controls = false;

  bool operator==(const ReportStyle&) const = default;
};

// True exactly when standard output is a terminal and NO_COLOR is not present
// (with any value, the empty one included). Standard error plays no part.
bool color_enabled();

bool stdout_is_terminal();

// {color_enabled(), stdout_is_terminal()}
ReportStyle report_style();

// SGR codes, joined by ";" when several apply (style codes before the colour).
inline constexpr std::string_view kBold = "1";
inline constexpr std::string_view kDim = "2";
inline constexpr std::string_view kUnderline = "4";
inline constexpr std::string_view kRed = "31";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kYellow = "33";
inline constexpr std::string_view kCyan = "36";

// The text wrapped in ESC "[" codes "m" ... ESC "[0m"; `codes` is e.g. "4;33".
std::string styled(std::string_view codes, std::string_view text);

// The opening and the closing sequence of `styled`, appended around a text
// written in pieces into a report's buffer; nothing when `color` is off.
void open_style(std::string& out, bool color, std::string_view codes);
void close_style(std::string& out, bool color);

std::string dim_when_color(bool color, std::string_view text);
std::string bold_when_color(bool color, std::string_view text);
std::string green_when_color(bool color, std::string_view text);

// Red for error, yellow for warning, cyan for suggestion (no bold).
std::string paint_by_severity(core::Severity severity, std::string_view text, bool color);
// The colour code paint_by_severity uses.
std::string_view severity_color(core::Severity severity);

}  // namespace quorvel::cli
