// Where releases live and what they are called. The release server holds, below
// its base address, "/latest/VERSION" (the newest version as plain text) and,
// per release, "/releases/v{version}/{asset}" beside "SHA256SUMS", the
// checksum list of that release's assets.
//
//   release_url(update_base_url(), "0.9.0", release_asset_name(kBuildTarget))
//   // "https://quorvel.dev/downloads/releases/v0.9.0/quorvel-x86_64-unknown-linux-gnu.tar.gz"
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quorvel::setup {

// The target triple this executable was built for.
extern const std::string_view kBuildTarget;

// Whether the triple names a Windows target (it contains "windows").
bool is_windows_target(std::string_view target);

// "quorvel-{target}.zip" for a Windows target, else "quorvel-{target}.tar.gz".
std::string release_asset_name(std::string_view target);

// The executable's name inside a release archive: "quorvel.exe" or "quorvel".
std::string release_binary_name(std::string_view target);

// QUORVEL_UPDATE_BASE_URL when it is set and valid UTF-8 (empty included), else
// the built-in https address; trailing "/" removed either way.
std::string update_base_url();

// "{base}/latest/VERSION".
std::string latest_version_url(std::string_view base);

// "{base}/releases/v{version}/{file}".
std::string release_url(std::string_view base, std::string_view version, std::string_view file);

// Reads a checksum list (valid UTF-8) in the format of sha256sum: per line a digest, white
// space, an optional "*" (binary mode) and the file name, which may hold
// spaces. Returns file name -> digest with ASCII letters lower-cased. Blank
// lines, lines without white space and lines without a name are skipped; a
// later line for the same name wins.
std::map<std::string, std::string> parse_sha256sums(std::string_view text);

// Whether a computed digest equals a listed one: same length, equal ignoring
// ASCII letter case.
bool digests_match(std::string_view listed, std::string_view computed);

}  // namespace quorvel::setup
