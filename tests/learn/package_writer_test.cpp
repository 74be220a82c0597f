/*
 * Checks the step that puts the surviving rules on disk: the manifest text, the rule files, the
 * removal of stale generated files and the closing lines of the report. candidate() renders a
 * small real rule, which the tests hand to write_learn_package, remove_stale_rules or
 * finish_learn_package inside a temporary folder. One test loads the written package with the core
 * loader, so writer and loader must agree on the format. Old rule files are told apart by
 * kGeneratedHeader.
 */
#include "learn/package_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/package.h"
#include "learn/report_out.h"
#include "learn/support/learn_fixtures.h"

namespace quorvel::learn {
namespace {

namespace fs = std::filesystem;

// Renders a complete rule, so its text can be written and loaded like a mined one. The bad example
// contains the pattern zq and the good one does not. The check is an EXPECT because a fatal ASSERT
// works only in functions that return void.
RuleCandidate candidate(const std::string& id) {
  auto rendered = render_mined_rule_file(
      GeneratedRule{.id = id, .engine = "phrase", .severity = "warning", .description = "Flags zq.",
                    .examples = {{"zq here", "nothing here"}}, .patterns = {{.pattern = "zq"}}},
      kPassOneOrigin);
  EXPECT_TRUE(rendered.ok());
  return std::move(rendered).value();
}

const std::string kHeader(kGeneratedHeader);

TEST(ManifestText, KeepsTheTemplateUnlessThePlainFormWouldReadBackDifferently) {
  struct Case {
    std::string label;
    std::string manifest;
  };
  // Plain YAML would misread three of these labels: ": " looks like a mapping, " #" starts a
  // comment, and a line break would not survive as written. Those descriptions are double-quoted,
  // with the break written as \n. The tilde in "~/writing" stands inside a longer text and needs
  // no quotes.
  const std::vector<Case> cases = {
      {"~/writing",
       "name: personal\nversion: 0.1.0\ndescription: Personal style rules mined by `quorvel learn` from ~/writing.\n"},
      {"notes: drafts",
       "name: personal\nversion: 0.1.0\ndescription: \"Personal style rules mined by `quorvel learn` from notes: "
       "drafts.\"\n"},
      {"drafts #2",
       "name: personal\nversion: 0.1.0\ndescription: \"Personal style rules mined by `quorvel learn` from drafts "
       "#2.\"\n"},
      {"a\nb", "name: personal\nversion: 0.1.0\ndescription: \"Personal style rules mined by `quorvel learn` from "
               "a\\nb.\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string manifest = manifest_text("personal", c.label);
    EXPECT_EQ(manifest, c.manifest);
  }
}

class PackageWriter : public testing::TempFolder {};

TEST_F(PackageWriter, WritesAPackageTheLoaderReadsBack) {
  // Neither out nor my-style exists yet, so the writer has to create both folders.
  const fs::path out = root() / "out/my-style";
  // The label holds ": ", so loading succeeds only if the manifest quotes its description.
  auto written = write_learn_package(out, "my-style", "notes: drafts", {candidate("no-zq"), candidate("no-zz")});
  ASSERT_TRUE(written.ok()) << written.error().message;
  auto package = core::load_package_dir(out);
  ASSERT_TRUE(package.ok()) << core::display_load_error(package.error());
  ASSERT_EQ(package->entries.size(), 2U);
  // The loader puts the package name in front of the id; the file itself is named after the bare
  // id.
  EXPECT_EQ(package->entries[0].rule.id, "my-style/no-zq");
  EXPECT_EQ(read(out / "rules/no-zq.md"), candidate("no-zq").text);
  struct stat status {};
  ASSERT_EQ(::stat((out / "rules/no-zq.md").c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0644U);
}

// Only stale.md and header-moved.md go. A file is removed when it ends in .md, holds the generated
// header anywhere in its text and does not belong to a surviving rule.
TEST_F(PackageWriter, RemovesOnlyStaleGeneratedRuleFiles) {
  const fs::path out = root() / "p";
  write("p/rules/kept.md", "old text\n" + kHeader);
  write("p/rules/stale.md", "---\nid: stale\n---\n\n" + kHeader);
  write("p/rules/header-moved.md", "user text first\n\n" + kHeader + "more\n");
  write("p/rules/mine.md", "---\nid: mine\n---\n\nHand-written.\n");
  write("p/rules/upper.MD", kHeader);
  write("p/rules/notes.txt", kHeader);
  // 0xE9 opens a three-byte UTF-8 sequence that never finishes, so the file is not valid UTF-8. It
  // stays despite its header.
  write("p/rules/latin1.md", kHeader + "caf\xE9");
  auto removed = remove_stale_rules(out, {candidate("kept")});
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 2U);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out / "rules")) left.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kept.md", "latin1.md", "mine.md", "notes.txt", "upper.MD"}));
  // A folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(*remove_stale_rules(root() / "absent", {}), 0U);
}

TEST_F(PackageWriter, ReportsAFileItCannotWrite) {
  const fs::path out = root() / "p";
  fs::create_directories(out / "rules/no-zq.md");  // a folder where the rule file goes
  // A file inside keeps the folder from being empty, so a plain remove of that path could not make
  // room either.
  write("p/rules/no-zq.md/keep", "x");
  auto written = write_learn_package(out, "p", "src", {candidate("no-zq")});
  ASSERT_FALSE(written.ok());
  // Only the part up to the colon is pinned; the reason after it is left open.
  EXPECT_TRUE(written.error().message.starts_with("failed to write " + (out / "rules/no-zq.md").string() + ": "))
      << written.error().message;
}

TEST_F(PackageWriter, ClosingLinesForSurvivorsAndForNone) {
  const fs::path out = root() / "we\\ird \"out\"";
  StringReport one;
  ASSERT_EQ(*finish_learn_package(out, "personal", "src", {candidate("no-zq")}, one), 0);
  const std::string shown = out.string();
  std::string quoted = shown;
  // The "Wrote" line shows the path as it is, but the config line shows it as a JSON string, so
  // the backslash and the quotes are escaped. The root is inserted unescaped, which holds as long
  // as the temporary path has no such characters.
  quoted = "\"" + root().string() + "/we\\\\ird \\\"out\\\"\"";
  EXPECT_EQ(one.text(), "Wrote " + shown + " (style.yaml + 1 rule)\nNext:\n  quorvel rules test " + shown +
                            "   check the generated rules\n  add " + quoted +
                            " to ruleDirs in .quorvel/config.json to lint with them\n");

  write("p/rules/a.md", kHeader);
  write("p/rules/b.md", kHeader);
  write("p/rules/c.md", kHeader);
  write("p/style.yaml", "name: p\n");
  StringReport none;
  // With no survivors the three generated files are deleted and counted, while the existing
  // style.yaml is left alone.
  ASSERT_EQ(*finish_learn_package(root() / "p", "p", "src", {}, none), 0);
  EXPECT_EQ(none.text(), "Removed 3 stale generated rules from " + (root() / "p").string() +
                             ".\nNo rules survived; nothing written. A larger corpus (or a stronger model via "
                             "`quorvel init`) mines more.\n");
  EXPECT_TRUE(fs::exists(root() / "p/style.yaml"));
  StringReport empty;
  // With nothing removed, the "Removed" line is left out altogether.
  ASSERT_EQ(*finish_learn_package(root() / "q", "q", "src", {}, empty), 0);
  EXPECT_EQ(empty.text(),
            "No rules survived; nothing written. A larger corpus (or a stronger model via `quorvel init`) mines more.\n");
}

}  // namespace
}  // namespace quorvel::learn
