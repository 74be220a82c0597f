/*
 * Checks the table of files built into the program against the rule names listed here and against
 * the package folder on disk. Some tests look at the table alone: its order, its encoding, its
 * line ends and the id inside each rule file. One walks the source folder and compares every
 * regular file byte for byte after converting line ends. The last two cover lookup by path and
 * listing by folder. A new rule has to be added to kRuleNames in its sorted place, because several
 * tests build their expectations from that list.
 */
#include "core/builtin_files.h"

#include "core/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::core {
namespace {

namespace fs = std::filesystem;

// The rules of the package, in load order.
const std::vector<std::string> kRuleNames = {
    "empty-hedge",          "no-achievement-language", "no-ai-cliches",
    "no-dead-metaphors",    "no-doublets",             "no-em-dash-overuse",
    "no-empty-emphasis",    "no-en-dash",              "no-foreign-phrases",
    "no-hedging",           "no-legalese",             "no-marketing-language",
    "no-not-only",          "no-parenthetical-asides", "no-passive-overuse",
    "no-repetitive-openers", "no-robotic-transitions", "no-rule-of-three",
    "no-semicolons",        "no-sycophantic-openers",  "no-throat-clearing",
    "oxford-comma",         "padded-elaboration",      "prefer-concise-phrases",
    "prefer-short-words",   "sentence-length",         "triad-overuse",
    "uniform-sentence-rhythm",
};

// The checked-out package folder; the test data folder is tests/core/data.
fs::path source_tree() {
  // Three steps up from tests/core/data reach the top folder, and the package lies in core/builtin
  // below it.
  return fs::path(QUORVEL_TEST_DATA) / ".." / ".." / ".." / "core" / "builtin";
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gives every line end as CR LF whichever form the input uses, so the result does not depend on
// how the sources were checked out: both "a\n" and "a\r\n" become "a\r\n".
std::string with_crlf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips a CR that belongs to a pair, because the LF after it adds one back; without this
    // "\r\n" would grow to "\r\r\n". A CR on its own is copied.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

// Keeps the table's own order, which the path order test relies on.
std::vector<std::string> embedded_paths() {
  std::vector<std::string> paths;
  for (const EmbeddedFile& file : builtin_files()) paths.emplace_back(file.path);
  return paths;
}

TEST(BuiltinFiles, TreeHoldsTheGitkeepEveryRuleFileAndTheManifestInPathOrder) {
  // A dot sorts before letters, so .gitkeep comes ahead of the rule files, and "rules/" comes
  // ahead of "style.yaml".
  std::vector<std::string> expected = {"rules/.gitkeep"};
  for (const std::string& name : kRuleNames) expected.push_back("rules/" + name + ".md");
  expected.push_back("style.yaml");
  EXPECT_EQ(embedded_paths(), expected);
  EXPECT_TRUE(find_builtin_file("rules/.gitkeep")->bytes.empty());
}

TEST(BuiltinFiles, ManifestBytes) {
  const EmbeddedFile* manifest = find_builtin_file("style.yaml");
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifest->bytes,
            "name: core\r\nversion: 0.1.0\r\ndescription: Built-in quorvel style rules.\r\n");
}

TEST(BuiltinFiles, EveryFileIsUtf8AndEndsEachLineWithCrLf) {
  for (const EmbeddedFile& file : builtin_files()) {
    SCOPED_TRACE(file.path);
    std::string_view bytes = file.bytes;
    EXPECT_TRUE(is_valid_utf8(bytes));
    EXPECT_EQ(bytes.find('\0'), std::string_view::npos);
    // The empty .gitkeep has no last line to end, so it is exempt.
    if (!bytes.empty()) {
      EXPECT_TRUE(bytes.ends_with("\r\n"));
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        // Together with the CR check below, this allows the two characters only as a pair. The
        // index test comes first so that a leading LF does not read before the start.
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
      }
      if (bytes[i] == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at " << i;
      }
    }
  }
}

// Each rule file opens its front matter with the id it is named after, and no id
// line occurs anywhere else in the package.
TEST(BuiltinFiles, EachRuleIdIsDeclaredOnceInTheFileNamedAfterIt) {
  std::map<std::string, int> declared;
  for (const EmbeddedFile& file : builtin_files_in("rules")) {
    if (!file.path.ends_with(".md")) continue;
    SCOPED_TRACE(file.path);
    // "rules/" takes 6 characters and ".md" 3, hence 9: "rules/no-doublets.md" has 20, so 11 are
    // taken from position 6, giving "no-doublets".
    std::string name(file.path.substr(6, file.path.size() - 9));
    EXPECT_TRUE(file.bytes.starts_with("---\r\nid: " + name + "\r\n"));
    size_t at = 0;
    while ((at = file.bytes.find("\r\nid: ", at)) != std::string_view::npos) {
      // The marker is 6 characters long, so this lands on the first character of the id and also
      // moves the next search past the match.
      at += 6;
      size_t end = file.bytes.find("\r\n", at);
      ++declared[std::string(file.bytes.substr(at, end - at))];
    }
  }
  std::map<std::string, int> expected;
  for (const std::string& name : kRuleNames) expected[name] = 1;
  // Comparing whole maps catches an id declared twice (count 2), a missing one and an unexpected
  // one alike.
  EXPECT_EQ(declared, expected);
}

// The embedding must carry every byte of the source files (curly quotes, dashes,
// accented letters) and every file of the folder, with only the line ends changed.
TEST(BuiltinFiles, EmbeddedBytesAreTheSourceTreeWithCrLfLineEnds) {
  std::vector<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(source_tree())) {
    if (!entry.is_regular_file()) continue;
    // The generic form uses forward slashes on every platform, as the table's paths do.
    std::string relative = entry.path().lexically_relative(source_tree()).generic_string();
    on_disk.push_back(relative);
    SCOPED_TRACE(relative);
    const EmbeddedFile* file = find_builtin_file(relative);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->bytes, with_crlf(read_bytes(entry.path())));
  }
  std::vector<std::string> embedded = embedded_paths();
  // Directory iteration has no set order, so both lists are sorted. The loop has shown that each
  // file on disk is embedded; this comparison also shows that nothing else is.
  std::sort(on_disk.begin(), on_disk.end());
  std::sort(embedded.begin(), embedded.end());
  EXPECT_EQ(on_disk, embedded);
}

TEST(BuiltinFiles, FindComparesWholePathsAndFindsNoFolders) {
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {.path = "style.yaml", .found = true},
      {.path = "rules/no-hedging.md", .found = true},
      {.path = "no-hedging.md", .found = false},
      {.path = "rules", .found = false},
      {.path = "rules/", .found = false},
      {.path = "builtin/style.yaml", .found = false},
      {.path = "", .found = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const EmbeddedFile* file = find_builtin_file(c.path);
    EXPECT_EQ(file != nullptr, c.found);
    if (file != nullptr) {
      EXPECT_EQ(file->path, c.path);
    }
  }
}

TEST(BuiltinFiles, FilesInListsOnlyDirectChildren) {
  std::vector<EmbeddedFile> rules = builtin_files_in("rules");
  // One more than the rules, for .gitkeep.
  ASSERT_EQ(rules.size(), kRuleNames.size() + 1);
  EXPECT_EQ(rules.front().path, "rules/.gitkeep");
  EXPECT_EQ(rules.back().path, "rules/uniform-sentence-rhythm.md");

  // The empty name stands for the top folder; files under rules/ are deeper and must not show up.
  std::vector<EmbeddedFile> root = builtin_files_in("");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].path, "style.yaml");

  // "rule" is a prefix of "rules/..." as text, but a folder has to match by its full name.
  EXPECT_TRUE(builtin_files_in("rule").empty());
  EXPECT_TRUE(builtin_files_in("missing").empty());
}

}  // namespace
}  // namespace quorvel::core
