/*
 * Looks up single credentials and rewrites the KEY=VALUE file that stores them. A lookup goes from
 * the environment to the file named by credentials_path, which is parsed afresh each time, so no
 * cached copy can go stale. Saving checks the pairs, migrates an older file, locates the path and
 * then reads, merges and replaces the whole file. The path is located only after the migration, so
 * the result reflects where the file is by then.
 */
#include "config/credentials.h"

#include <fmt/format.h>

#include "config/internal/file_io.h"
#include "core/file_io.h"
#include "core/quoted_text.h"
#include "config/user_folders.h"
#include "core/unicode.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

// A pair is refused when the file would not give it back: the value is never
// quoted in the message.
core::Status<> check_pair(const std::string& key, const std::string& value) {
  // These conditions mirror parse_credentials, which trims keys, skips lines starting with '#' and
  // splits at the first '='. A key "A=B" with the value "c" would otherwise come back as key "A"
  // with the value "B=c". The emptiness test must precede front(), which is undefined on an empty
  // string.
  bool readable_key = core::is_valid_utf8(key) && !key.empty() && core::trim_white_space(key) == key &&
                      key.front() != '#' && key.find_first_of("=\r\n") == std::string::npos;
  if (!readable_key) return core::fail_message(fmt::format("invalid credential name {}", core::quote_ascii_controls(key)));
  if (value.find_first_of("\r\n") != std::string::npos) {
    return core::fail_message(fmt::format("the value for {} holds a line break; it was not saved", key));
  }
  // The file is read back with require_utf8, so one invalid byte here would make every stored
  // entry unreadable, not just this one.
  if (!core::is_valid_utf8(value)) {
    return core::fail_message(fmt::format("the value for {} is not valid UTF-8; it was not saved", key));
  }
  return core::Ok{};
}

core::Status<> check_pairs(const CredentialPairs& pairs) {
  for (const auto& [key, value] : pairs) {
    if (auto checked = check_pair(key, value); !checked) return checked;
  }
  return core::Ok{};
}

// Only the header and the parsed entries are written, so other comments and blank lines in an
// earlier file do not survive a save.
std::string credentials_text(const Credentials& credentials) {
  std::string text(kCredentialsHeader);
  text += '\n';
  for (const auto& [key, value] : credentials) text += key + "=" + value + "\n";
  return text;
}

}  // namespace

std::optional<fs::path> credentials_path() {
  auto explicit_path = internal::env_value("QUORVEL_CREDENTIALS");
  if (explicit_path && !explicit_path->empty()) return fs::path(*explicit_path);
  return locate_quorvel_file("credentials");
}

Credentials parse_credentials(std::string_view text) {
  Credentials credentials;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' must empty the text explicitly: npos + 1 wraps to 0, so substr
    // would return the same text and the loop would never end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = core::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = core::trim_white_space(line.substr(0, equals));
    if (key.empty()) continue;
    // Only the first '=' separates, so "K=a=b" stores "a=b" under "K".
    credentials.insert_or_assign(std::string(key), std::string(core::trim_white_space(line.substr(equals + 1))));
  }
  return credentials;
}

std::optional<std::string> credentials_file_value(const fs::path& path, std::string_view key) {
  auto text = core::read_file(path, {.require_utf8 = true});
  if (!text) return std::nullopt;
  Credentials credentials = parse_credentials(*text);
  auto entry = credentials.find(std::string(key));
  if (entry == credentials.end()) return std::nullopt;
  return entry->second;
}

std::optional<std::string> credential_value(std::string_view key) {
  auto from_env = internal::env_value(std::string(key).c_str());
  if (from_env && !from_env->empty() && core::is_valid_utf8(*from_env)) return from_env;
  auto path = credentials_path();
  if (!path) return std::nullopt;
  return credentials_file_value(*path, key);
}

core::Status<> write_credentials_file(const fs::path& path, const CredentialPairs& pairs) {
  // save_credentials has already made this check, but this function can also be called directly.
  if (auto checked = check_pairs(pairs); !checked) return checked;
  Credentials credentials;
  auto existing = core::read_file(path, {.require_utf8 = true});
  // A file that does not exist leaves the map empty, so the first save creates it; any other read
  // error ends the save.
  if (existing) {
    credentials = parse_credentials(*existing);
  } else if (!core::is_not_found(existing.error())) {
    return core::fail_message(fmt::format("failed to read {}: {}", path.string(), core::to_string(existing.error())));
  }
  for (const auto& [key, value] : pairs) credentials.insert_or_assign(key, value);
  // A bare file name has an empty parent, and then there is no folder to create.
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = internal::create_private_dirs(parent); !made) {
      return core::fail_message(fmt::format("failed to create {}: {}", parent.string(), made.error()));
    }
  }
  if (auto written = core::replace_file(path, credentials_text(credentials), {.mode = 0600}); !written) {
    return core::fail_message(fmt::format("failed to write {}: {}", path.string(), written.error().message()));
  }
  return core::Ok{};
}

core::Result<SavedCredentials> save_credentials(const CredentialPairs& pairs) {
  // Refuse bad input before the move, so a refusal changes nothing on disk.
  if (auto checked = check_pairs(pairs); !checked) return core::fail(checked.error());
  // The result serves only to report where the older file came from; when nothing was moved, the
  // save goes on.
  std::optional<MovedFile> moved = migrate_user_file("credentials");
  std::optional<fs::path> path = credentials_path();
  if (!path) return core::fail_message("could not determine a home directory for credentials");
  if (auto written = write_credentials_file(*path, pairs); !written) return core::fail(written.error());
  return SavedCredentials{*path, moved ? std::optional<fs::path>(moved->from) : std::nullopt};
}

}  // namespace quorvel::config
