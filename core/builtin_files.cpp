/*
 * Answers path queries by scanning the embedded file table from start to end.
 */
#include "core/builtin_files.h"

#include <algorithm>
#include <string>

// builtin_files() itself is generated at build time from core/builtin/ by
// cmake/embed_files.cmake.

namespace quorvel::core {

const EmbeddedFile* find_builtin_file(std::string_view path) {
  for (const EmbeddedFile& file : builtin_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::vector<EmbeddedFile> builtin_files_in(std::string_view folder) {
  std::string prefix(folder);
  // The slash keeps "rules" from matching "rules-old/a.md". For the root the prefix stays empty,
  // so only the search for a further slash filters.
  if (!prefix.empty()) prefix += '/';
  std::vector<EmbeddedFile> out;
  for (const EmbeddedFile& file : builtin_files()) {
    if (!file.path.starts_with(prefix)) continue;
    if (file.path.find('/', prefix.size()) != std::string_view::npos) continue;
    out.push_back(file);
  }
  return out;
}

}  // namespace quorvel::core
