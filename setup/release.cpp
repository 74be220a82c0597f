/*
 * Turns a version and a build target into the names and addresses of a release, and reads and
 * compares the checksums published for it. The name and URL functions only format strings: the
 * caller passes the base from update_base_url and a version without its leading "v", which
 * release_url adds itself. parse_sha256sums keys digests by file name, so the text from
 * release_asset_name finds the digest that digests_match then compares with a computed one.
 */
#include "setup/release.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "core/unicode.h"

namespace quorvel::setup {

namespace {

constexpr std::string_view kBuiltInBaseUrl = "https://quorvel.dev/downloads";

constexpr std::string_view build_target() {
#if defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "x86_64-pc-windows-msvc";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "aarch64-apple-darwin";
#elif defined(__APPLE__) && defined(__x86_64__)
  return "x86_64-apple-darwin";
#elif defined(__linux__) && defined(__aarch64__)
  return "aarch64-unknown-linux-gnu";
#elif defined(__linux__) && defined(__x86_64__)
  return "x86_64-unknown-linux-gnu";
#else
#error "no release target is defined for this platform"
#endif
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The offset of the first White_Space character of valid UTF-8 text, and its
// length; npos when there is none.
std::pair<std::size_t, std::size_t> find_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const core::DecodedChar decoded = core::decode_utf8(text, i);
    if (core::is_white_space(decoded.code_point)) return {i, decoded.length};
    i += decoded.length;
  }
  return {std::string_view::npos, 0};
}

}  // namespace

// Initialised from a constant expression, so static initialisers elsewhere can read it whatever
// order they run in.
const std::string_view kBuildTarget = build_target();

bool is_windows_target(std::string_view target) { return target.find("windows") != std::string_view::npos; }

std::string release_asset_name(std::string_view target) {
  return fmt::format("quorvel-{}.{}", target, is_windows_target(target) ? "zip" : "tar.gz");
}

std::string release_binary_name(std::string_view target) {
  return is_windows_target(target) ? "quorvel.exe" : "quorvel";
}

// The URL builders put their own "/" after the base, so one left here would double it.
std::string update_base_url() {
  const char* set = std::getenv("QUORVEL_UPDATE_BASE_URL");
  std::string base = set != nullptr && core::is_valid_utf8(set) ? set : std::string(kBuiltInBaseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string latest_version_url(std::string_view base) { return fmt::format("{}/latest/VERSION", base); }

std::string release_url(std::string_view base, std::string_view version, std::string_view file) {
  return fmt::format("{}/releases/v{}/{}", base, version, file);
}

std::map<std::string, std::string> parse_sha256sums(std::string_view text) {
  std::map<std::string, std::string> digests;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = core::trim_white_space(text.substr(start, end - start));
    // Advanced before the skips below, which would otherwise meet the same line forever. After a
    // last line without a newline it passes text.size() and ends the loop.
    start = end + 1;
    // The line is trimmed, so a gap is never at offset 0 and the digest is never empty. "AB12 *my
    // file.zip" has its gap at 4 and gives "my file.zip" -> "ab12"; later spaces stay in the name.
    const auto [gap, gap_length] = find_white_space(line);
    if (gap == std::string_view::npos) continue;
    std::string_view name = core::trim_white_space_start(line.substr(gap + gap_length));
    // A name made only of "*" gives npos, which min turns into the full length, so the name
    // becomes empty and is skipped.
    name.remove_prefix(std::min(name.find_first_not_of('*'), name.size()));
    if (name.empty()) continue;
    std::string digest(line.substr(0, gap));
    for (char& c : digest) c = lower_ascii(c);
    digests.insert_or_assign(std::string(name), std::move(digest));
  }
  return digests;
}

bool digests_match(std::string_view listed, std::string_view computed) {
  if (listed.size() != computed.size()) return false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (lower_ascii(listed[i]) != lower_ascii(computed[i])) return false;
  }
  return true;
}

}  // namespace quorvel::setup
