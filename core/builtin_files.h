#pragma once
// The built-in rule package "core", compiled into the executable: every file under
// core/builtin/ with its path relative to that folder ("style.yaml",
// "rules/no-hedging.md", ...) and its bytes, line ends stored as CR LF. A bare
// installation lints with these rules and no files on disk.
//
//   if (const EmbeddedFile* manifest = find_builtin_file("style.yaml")) {
//     parse(manifest->bytes);
//   }
//   for (const EmbeddedFile& file : builtin_files_in("rules")) { ... }

#include <span>
#include <string_view>
#include <vector>

namespace quorvel::core {

// One embedded file. Both views point into static storage and live for the whole
// process.
struct EmbeddedFile {
  std::string_view path;   // relative to the package root, "/"-separated
  std::string_view bytes;  // the contents, not NUL-terminated
};

// Every embedded file, sorted by path component by component, byte by byte. Folders
// are not entries of their own; a folder exists when some file path lies inside it.
std::span<const EmbeddedFile> builtin_files();

// The file whose whole path is `path`, or nullptr when there is none (a folder is not
// a file).
const EmbeddedFile* find_builtin_file(std::string_view path);

// The files directly inside `folder` (not in its subfolders), in path order; empty
// when there is no such folder. An empty `folder` is the package root.
std::vector<EmbeddedFile> builtin_files_in(std::string_view folder);

}  // namespace quorvel::core
