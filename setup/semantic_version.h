// Release versions: parsing "major.minor.patch[-pre][+build]" and ordering two
// of them, for the update notice and `quorvel self-update`.
//
//   is_newer_version("0.8.0", "v0.9.0-beta.1")  // true
//   is_newer_version("0.8.0", "0.8.0-rc.1")     // false: a pre-release comes first
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::setup {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers after "-", or empty
  std::string build;  // dot-separated identifiers after "+", or empty
  bool operator==(const SemanticVersion&) const = default;
};

// The text with surrounding white space and then every leading "v" removed, the
// form in which a version is parsed and put into release URLs.
std::string_view strip_version_prefix(std::string_view text);

// Parses exactly "major.minor.patch" with optional pre-release and build parts:
// numbers without leading zeros, identifiers of ASCII letters, digits and "-",
// none empty. The error says what is wrong and where ("unexpected character 'x'
// in minor version").
core::Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Orders by major, minor and patch, then pre-release (a version with one comes
// before the same version without), then, as a last tie-break, build metadata.
std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right);

// Whether `candidate` orders after `running`, both read through
// strip_version_prefix; false when either does not parse.
bool is_newer_version(std::string_view running, std::string_view candidate);

}  // namespace quorvel::setup
