/*
 * Checks repository ids and file names by splitting them at slashes and testing each piece against
 * one small ASCII alphabet.
 */
#include "judge/hub_names.h"

namespace quorvel::judge {

namespace {

constexpr std::size_t kMaxNameBytes = 1024;

bool is_plain_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (char c : segment) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

bool is_valid_repo_id(std::string_view repo) {
  if (repo.size() > kMaxNameBytes) return false;
  auto slash = repo.find('/');
  if (slash == std::string_view::npos) return false;
  // A second slash lands in the name part, where it isn't a plain character, so "a/b/c" is
  // refused.
  return is_plain_segment(repo.substr(0, slash)) && is_plain_segment(repo.substr(slash + 1));
}

bool is_valid_repo_file(std::string_view file) {
  if (file.empty() || file.size() > kMaxNameBytes) return false;
  while (true) {
    auto slash = file.find('/');
    // Without a further slash this takes the whole rest. "a//b" and "a/" yield an empty segment
    // and fail.
    if (!is_plain_segment(file.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    file.remove_prefix(slash + 1);
  }
}

}  // namespace quorvel::judge
