/*
 * Checks parsing, prefix stripping and ordering of semantic versions, and the yes-or-no question
 * of whether a candidate is newer. Parsing is strict and reports the first problem as text, so a
 * leading "v" or outer space must be stripped beforehand. The newer check does that stripping
 * itself and answers false for text that does not parse.
 */
#include "setup/semantic_version.h"

#include <gtest/gtest.h>

namespace quorvel::setup {
namespace {

TEST(SemanticVersion, ParsesTheParts) {
  // Build metadata may have a leading zero, as in "07", though a numeric pre-release identifier
  // may not.
  auto full = parse_semantic_version("1.22.333-beta.2+build.07");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (SemanticVersion{.major = 1, .minor = 22, .patch = 333, .pre = "beta.2", .build = "build.07"}));
  // The hyphen comes after the plus sign, so it belongs to the build part and does not start a
  // pre-release.
  auto build_only = parse_semantic_version("0.9.0+x-y");
  ASSERT_TRUE(build_only) << build_only.error();
  EXPECT_EQ(build_only->pre, "");
  EXPECT_EQ(build_only->build, "x-y");
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  struct Case {
    const char* text;
    const char* error;
  };
  // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit number can hold.
  // In "0.9.0-a_b" the pre-release ends at "a", so the underscore is reported as coming after the
  // version.
  const Case cases[] = {
      {"", "empty string, expected a semantic version"},
      {"0.9", "unexpected end of input in minor version (expected '.')"},
      {"0.9.", "unexpected end of input in patch version"},
      {"v0.9.0", "unexpected character 'v' in major version"},
      {"0.x.0", "unexpected character 'x' in minor version"},
      {"0.9.0.1", "unexpected character '.' after the version"},
      {"0.9.0 ", "unexpected character ' ' after the version"},
      {"0.9.0\x1b[2J", "unexpected character byte 0x1b after the version"},
      {"01.9.0", "leading zero in major version"},
      {"0.9.0-", "empty identifier in pre-release"},
      {"0.9.0-a..b", "empty identifier in pre-release"},
      {"0.9.0-01", "leading zero in a numeric pre-release identifier"},
      {"0.9.0-a_b", "unexpected character '_' after the version"},
      {"0.9.0+", "empty identifier in build metadata"},
      {"18446744073709551616.0.0", "major version is too large"},
      {"<html>", "unexpected character '<' in major version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_semantic_version(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(SemanticVersion, StripsSpaceAndLeadingVs) {
  EXPECT_EQ(strip_version_prefix(" \tvv0.9.0\n"), "0.9.0");
  EXPECT_EQ(strip_version_prefix("vvv"), "");
  EXPECT_EQ(strip_version_prefix("0.9.0-v1"), "0.9.0-v1");
  // The byte 0xff is neither space nor "v", so stripping stops at once and the later "v1" stays.
  EXPECT_EQ(strip_version_prefix("\xff v1"), "\xff v1");
}

// Numeric identifiers compare as numbers, so beta.2 comes before beta.11, and they sort below
// words, so alpha.1 comes before alpha.beta. A pre-release sorts below its release. Build metadata
// counts too: 0.8.0 is below 0.8.0+2, which is below 0.8.0+10, although the SemVer standard
// ignores it for precedence.
TEST(SemanticVersion, Ordering) {
  // Each version orders after the one before it.
  const char* ascending[] = {
      "0.8.0-alpha", "0.8.0-alpha.1", "0.8.0-alpha.beta", "0.8.0-beta", "0.8.0-beta.2", "0.8.0-beta.11",
      "0.8.0-rc.1",  "0.8.0",         "0.8.0+2",          "0.8.0+10",   "0.8.0+a",      "0.8.1",
      "0.9.0-beta.1", "0.10.0",       "1.0.0",            "10.0.0",
  };
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i - 1]) + " < " + ascending[i]);
    auto lower = parse_semantic_version(ascending[i - 1]);
    auto higher = parse_semantic_version(ascending[i]);
    ASSERT_TRUE(lower && higher);
    // Comparing both ways round also catches an ordering that is not symmetric.
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less);
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater);
  }
  auto same = parse_semantic_version("1.2.3-rc.1+b");
  ASSERT_TRUE(same);
  EXPECT_EQ(compare_versions(*same, *same), std::strong_ordering::equal);
}

TEST(SemanticVersion, IsNewerVersion) {
  struct Case {
    const char* running;
    const char* candidate;
    bool newer;
  };
  // A pre-release of a higher version counts as newer, but 0.8.0-rc.1 is older than 0.8.0.
  // Unreadable text on either side gives false, even for "garbage" against 9.9.9.
  const Case cases[] = {
      {"0.8.0", "0.9.0", true},
      {"0.8.0", "v0.9.0\n", true},
      {"v0.8.0", "0.9.0", true},
      {"0.8.0", "0.9.0-beta.1", true},
      {"0.8.0", "0.8.0-rc.1", false},
      {"0.8.0", "0.8.0", false},
      {"0.8.0", "0.7.9", false},
      {"0.8.0", "not a version", false},
      {"0.8.0", "", false},
      {"garbage", "9.9.9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " -> " + c.candidate);
    EXPECT_EQ(is_newer_version(c.running, c.candidate), c.newer);
  }
}

}  // namespace
}  // namespace quorvel::setup
