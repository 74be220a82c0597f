// How a path is shown to the user: the home folder written as "~".
//
//   // HOME=/home/al
//   display_path("/home/al/memo.md")     // "~/memo.md"
//   display_path("/home/alice/memo.md")  // unchanged
#pragma once

#include <string>
#include <string_view>

namespace quorvel::term {

// When HOME holds a non-empty UTF-8 value and the path is that folder or lies
// under it, "~" followed by the rest of the path; otherwise the path unchanged.
// The test compares whole path components, so HOME=/home/al leaves
// /home/alice alone; a trailing "/" on HOME is ignored. Never fails.
std::string display_path(std::string_view path);

}  // namespace quorvel::term
