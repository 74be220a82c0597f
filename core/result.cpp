/*
 * Nests the location parts: a line is dropped when the file is unknown, and a column when the line
 * is.
 */
#include "core/result.h"

#include <fmt/format.h>

namespace quorvel::core {

std::string to_string(const Error& error) {
  std::string out;
  if (error.file) {
    out += *error.file;
    if (error.line) {
      out += fmt::format(":{}", *error.line);
      if (error.column) out += fmt::format(":{}", *error.column);
    }
    out += ": ";
  }
  out += error.message;
  return out;
}

}  // namespace quorvel::core
