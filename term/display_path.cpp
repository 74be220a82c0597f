#include "term/display_path.h"

#include <cstdlib>

#include "core/unicode.h"

namespace quorvel::term {

std::string display_path(std::string_view path) {
  const char* value = std::getenv("HOME");
  if (value == nullptr) return std::string(path);
  std::string_view home = value;
  if (!core::is_valid_utf8(home)) return std::string(path);
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // HOME=/ would turn every absolute path into "~/...", which hides nothing
  // and reads as if the file were in a user folder.
  if (home.empty() || home == "/") return std::string(path);
  if (!path.starts_with(home)) return std::string(path);
  const std::string_view rest = path.substr(home.size());
  if (!rest.empty() && rest.front() != '/') return std::string(path);
  return "~" + std::string(rest);
}

}  // namespace quorvel::term
