// What a lint, a configuration discovery or a registry build wants the user to
// hear without failing: plain text with its kind. Whoever shows it adds the
// "quorvel: warning: " or "quorvel: note: " prefix (the command line) or draws
// it in its own place (the interactive terminal).
//
//   result.warnings.push_back(warning("no rule named no-hedgin; ignored"));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::core {

enum class WarningKind : std::uint8_t { Warning, Note };

struct Warning {
  WarningKind kind = WarningKind::Warning;
  std::string text;  // without any prefix or line feed

  bool operator==(const Warning&) const = default;
};

using Warnings = std::vector<Warning>;

inline Warning warning(std::string text) { return {WarningKind::Warning, std::move(text)}; }
inline Warning note(std::string text) { return {WarningKind::Note, std::move(text)}; }

// Appends each line as a warning.
inline void append_warnings(Warnings& into, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) into.push_back(warning(line));
}

}  // namespace quorvel::core
