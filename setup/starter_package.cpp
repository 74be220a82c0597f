/*
 * Derives the starter package's name from the project folder and supplies the two texts the
 * package starts with. The folder name is made valid UTF-8, lower-cased and then filtered byte by
 * byte, so the result holds only a-z, 0-9 and single inner hyphens. The manifest takes a name as
 * its argument; the rule text is fixed.
 */
#include "setup/starter_package.h"

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvel::setup {
namespace {

constexpr std::string_view kStarterRule =
    "---\n"
    "id: no-avoidance-of-doubt\n"
    "engine: phrase\n"
    "severity: warning\n"
    "description: \"Flags the filler phrase \\\"for the avoidance of doubt\\\".\"\n"
    "message: \"Drop the filler phrase; state the point directly.\"\n"
    "examples:\n"
    "  - bad: \"For the avoidance of doubt, the fee is due monthly.\"\n"
    "    good: \"The fee is due monthly.\"\n"
    "patterns:\n"
    "  - pattern: '(?i)\\bfor the avoidance of doubt\\b'\n"
    "    message: \"Drop the filler phrase; state the point directly.\"\n"
    "    suggestion: \"State the point directly.\"\n"
    "---\n"
    "\n"
    "# Example project rule. Check it with: quorvel rules test .quorvel/rules\n";

// Plain ranges, so neither the locale nor a negative char matters.
bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string starter_package_name(const std::filesystem::path& root) {
  // Empty for a path that ends in a slash, which gives "project" below.
  std::string folder = root.filename().string();
  if (!core::is_valid_utf8(folder)) {
    // Bytes that are no UTF-8 would become U+FFFD, which only ever gives "-".
    for (char& c : folder) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  std::string name;
  // Full case mapping: a few non-ASCII letters lower-case to ASCII ones.
  for (char c : core::to_lower(folder)) {
    if (is_ascii_alphanumeric(c)) {
      name += c;
    } else if (!name.empty() && name.back() != '-') {
      // Added only after a kept character: "a -- b" gives "a-b", and leading signs give nothing.
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  if (name.empty() || name == "core") return "project";
  return name;
}

std::string starter_manifest_text(std::string_view package_name) {
  return fmt::format("name: {}\nversion: 0.1.0\ndescription: Project-specific quorvel rules.\n", package_name);
}

// The view points at a constant, so it stays valid for the whole run.
std::string_view starter_rule_text() { return kStarterRule; }

}  // namespace quorvel::setup
