/*
 * Checks the small helpers behind release downloads: names and URLs built from a target and
 * version, the base URL read from the environment, the parsing of checksum lists, and the
 * comparison of digests. The larger tests walk a table of cases, with a trace so that a failure
 * shows its row. The process environment is the one piece of shared state, and the test that
 * changes it puts the earlier value back.
 */
#include "setup/release.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel::setup {
namespace {

using Sums = std::map<std::string, std::string>;

TEST(Release, AssetAndBinaryNames) {
  EXPECT_EQ(release_asset_name("x86_64-pc-windows-msvc"), "quorvel-x86_64-pc-windows-msvc.zip");
  EXPECT_EQ(release_binary_name("x86_64-pc-windows-msvc"), "quorvel.exe");
  EXPECT_EQ(release_asset_name("x86_64-unknown-linux-gnu"), "quorvel-x86_64-unknown-linux-gnu.tar.gz");
  EXPECT_EQ(release_binary_name("aarch64-apple-darwin"), "quorvel");
  EXPECT_EQ(release_url("http://h/d", "0.9.0", "SHA256SUMS"), "http://h/d/releases/v0.9.0/SHA256SUMS");
}

TEST(Release, BaseUrl) {
  struct Case {
    const char* value;  // null: unset
    std::string base;
  };
  // An empty value counts as set and gives an empty base, while the lone byte 0xff, which is not
  // valid UTF-8, gives the default as if unset.
  const Case cases[] = {
      {nullptr, "https://quorvel.dev/downloads"},
      {"http://127.0.0.1:8080/d", "http://127.0.0.1:8080/d"},
      {"http://127.0.0.1:8080/d///", "http://127.0.0.1:8080/d"},
      {"", ""},
      {"\xff", "https://quorvel.dev/downloads"},
  };
  const char* old = std::getenv("QUORVEL_UPDATE_BASE_URL");
  // Copied into a string because setenv and unsetenv below may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("QUORVEL_UPDATE_BASE_URL", c.value, 1);
    } else {
      unsetenv("QUORVEL_UPDATE_BASE_URL");
    }
    EXPECT_EQ(update_base_url(), c.base);
    EXPECT_EQ(latest_version_url(update_base_url()), c.base + "/latest/VERSION");
  }
  if (saved) {
    setenv("QUORVEL_UPDATE_BASE_URL", saved->c_str(), 1);
  } else {
    unsetenv("QUORVEL_UPDATE_BASE_URL");
  }
}

TEST(Release, ParsesChecksumLists) {
  struct Case {
    const char* name;
    const char* text;
    Sums sums;
  };
  // The digest ends at the first space or tab, so "x y.zip" keeps its inner space. "aa  *" has no
  // name left once its mark is removed.
  const Case cases[] = {
      {"sha256sum output", "abc1  quorvel-a.tar.gz\ndef2  quorvel-b.zip\n",
       {{"quorvel-a.tar.gz", "abc1"}, {"quorvel-b.zip", "def2"}}},
      {"binary mark and upper-case digest", "ABCDEF *quorvel-a.tar.gz", {{"quorvel-a.tar.gz", "abcdef"}}},
      {"CRLF, blank lines and surrounding space", "\r\n  aa   x y.zip  \r\n\n", {{"x y.zip", "aa"}}},
      {"a tab separates too", "aa\tname", {{"name", "aa"}}},
      {"later duplicate wins", "aa  f\nbb  f\n", {{"f", "bb"}}},
      {"lines without a name are skipped", "justadigest\naa  *\nbb  ok\n", {{"ok", "bb"}}},
      {"only leading marks go", "aa  **a*b", {{"a*b", "aa"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_sha256sums(c.text), c.sums);
  }
}

TEST(Release, DigestComparison) {
  EXPECT_TRUE(digests_match("ABCdef01", "abcdef01"));
  // Seven digits that are a prefix of the expected eight still do not match.
  EXPECT_FALSE(digests_match("abcdef0", "abcdef01"));
  EXPECT_FALSE(digests_match("abcdef02", "abcdef01"));
}

}  // namespace
}  // namespace quorvel::setup
