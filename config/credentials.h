// The credentials store: API keys and endpoints as KEY=VALUE lines in a file
// readable by its owner alone. A lookup tries the environment first, so a key
// exported in the shell overrides the stored one. Lookups never fail and nothing
// here ever prints or reports a credential's value.
//
//   if (auto key = credential_value("ANTHROPIC_API_KEY")) use(*key);
//   auto saved = save_credentials({{"OPENAI_API_KEY", typed}});
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quorvel::config {

// Ordered by the keys' bytes, which is the order the file is written in.
using Credentials = std::map<std::string, std::string>;
using CredentialPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kCredentialsHeader =
    "# quorvel credentials \u2014 written by `quorvel init`. Keep private.";

// QUORVEL_CREDENTIALS itself when it is set and not empty, else the located
// user-level "credentials" file.
std::optional<std::filesystem::path> credentials_path();

// Reads KEY=VALUE lines of valid UTF-8 text: lines are trimmed, blank lines,
// "#" comments, lines without "=" and lines with an empty key are skipped, key
// and value are trimmed, and a later line wins over an earlier one.
Credentials parse_credentials(std::string_view text);

// The value stored under `key` (an empty value is an empty text); nothing when
// the file cannot be read or holds no such key.
std::optional<std::string> credentials_file_value(const std::filesystem::path& path, std::string_view key);

// The environment variable named `key` when it is set, valid UTF-8 and not
// empty; otherwise the value in the credentials file.
std::optional<std::string> credential_value(std::string_view key);

// Merges `pairs` into the file at `path` (later pairs win) and rewrites it
// whole, atomically and with mode 0600. An existing file that cannot be read is
// never overwritten: its entries would be lost. Keys must read back as written,
// and values may not hold a line break, which would forge further entries.
core::Status<> write_credentials_file(const std::filesystem::path& path, const CredentialPairs& pairs);

struct SavedCredentials {
  std::filesystem::path path;                     // the file written
  std::optional<std::filesystem::path> moved_from;  // the older file moved into place first
  bool operator==(const SavedCredentials&) const = default;
};

// Moves an older credentials file into the home folder, then writes `pairs`
// into the credentials file.
core::Result<SavedCredentials> save_credentials(const CredentialPairs& pairs);

}  // namespace quorvel::config
