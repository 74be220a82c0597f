/*
 * Checks how rule packages are loaded from a folder, from sources in memory and from an embedded
 * file tree, down to the exact text of each expected error. A manifest supplies the package name
 * for folders and trees, while in-memory sources get it as an argument; the name is then put
 * before each rule id. Failures are turned into text by display_load_error and compared with a
 * marker such as "(loaded)" standing for success, so one table can hold both outcomes. The later
 * tests cover assembly from ready-made definitions and the file name filter.
 */
#include "core/package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/package_manifest.h"
#include "core/rule.h"

namespace quorvel::core {
namespace {

// Joined by literal concatenation, so the macro must expand to a string literal. Expected messages
// are built from this value as well, because errors repeat the path they were given.
const std::string kData = QUORVEL_TEST_DATA "/rules";

// Ids come out in the order of the entries, so comparing them checks the load order as well as the
// package prefix.
std::vector<std::string> ids_of(const RulePackage& package) {
  std::vector<std::string> ids;
  for (const RuleEntry& entry : package.entries) ids.push_back(entry.rule.id);
  return ids;
}

// Returns a marker on success instead of asking a loaded package for its error, so an unexpected
// success shows as a plain text mismatch.
std::string dir_error(const std::string& name) {
  auto package = load_package_dir(kData + "/" + name);
  return package.ok() ? "(loaded)" : display_load_error(package.error());
}

// The text is passed in directly, so p/style.yaml need not exist and serves to label the messages.
// Errors found while reading YAML carry a line and column; a missing field or an invalid name has
// none. An empty manifest lacks both required fields, but name is the one reported.
TEST(PackageManifest, Messages) {
  struct Case {
    const char* name;
    std::string text;
    // Either "(read)" or the full message.
    std::string result;
  };
  // Follows the quoted name in every invalid-name message. The name is shown escaped: a real tab
  // in it appears as a backslash and a t.
  const std::string hint = " is not a valid package name — use a bare name like core (no slashes or spaces)";
  const Case cases[] = {
      {.name = "all keys", .text = "name: core\nversion: 0.1.0\ndescription: d\n", .result = "(read)"},
      {.name = "number version", .text = "name: 7\nversion: 1.0\n", .result = "(read)"},
      {.name = "extra key",
       .text = "name: a\nversion: '1'\nauthor: me\n",
       .result = "p/style.yaml: author: unknown field `author`, expected one of `name`, `version`, `description` at "
                 "line 3 column 1"},
      {.name = "no version", .text = "name: a\n", .result = "p/style.yaml: missing required field `version`"},
      {.name = "empty", .text = "", .result = "p/style.yaml: missing required field `name`"},
      {.name = "repeated key",
       .text = "name: a\nname: b\nversion: '1'\n",
       .result = "p/style.yaml: invalid YAML: duplicate field `name` at line 2 column 1"},
      {.name = "not a mapping",
       .text = "- a\n",
       .result = "p/style.yaml: invalid YAML: invalid type: sequence, expected struct PackageManifest at line 1 column "
                 "1"},
      {.name = "slash in name", .text = "name: core/x\nversion: '1'\n", .result = "p/style.yaml: name: \"core/x\"" + hint},
      {.name = "space in name", .text = "name: my pkg\nversion: '1'\n", .result = "p/style.yaml: name: \"my pkg\"" + hint},
      {.name = "blank name", .text = "name: ''\nversion: '1'\n", .result = "p/style.yaml: name: \"\"" + hint},
      {.name = "control in name",
       .text = "name: \"a\\tb\"\nversion: '1'\n",
       .result = "p/style.yaml: name: \"a\\tb\"" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = parse_package_manifest("p/style.yaml", c.text);
    EXPECT_EQ(manifest.ok() ? "(read)" : display_load_error(manifest.error()), c.result);
  }
  // Unquoted numbers keep their spelling as text: version 1.0 stays "1.0" and does not turn into
  // "1". A missing description is nullopt, not an empty string.
  EXPECT_EQ(*parse_package_manifest("s", "name: 7\nversion: 1.0\n"), (PackageManifest{"7", "1.0", std::nullopt}));
}

// Byte order puts "B" (0x42) before "a" (0x61), where a sort that ignores case would put it after.
// The full list of ids also fails if a file of another kind is picked up.
TEST(PackageDir, LoadsMarkdownFilesInByteOrderOnly) {
  auto package = load_package_dir(kData + "/pkg-order");
  ASSERT_TRUE(package.ok()) << display_load_error(package.error());
  EXPECT_EQ(ids_of(*package), (std::vector<std::string>{"order/B", "order/a", "order/no-x", "order/no-xy"}));
  // The path is the caller's folder with the file's place in it appended, not a resolved or
  // shortened form.
  EXPECT_EQ(package->entries[0].rule.source_path, kData + "/pkg-order/rules/B.md");
  // Lets a rule be looked up without its package prefix.
  EXPECT_EQ(package->bare_names.at("no-x"), "order/no-x");
}

// A folder that does not exist gives the same kind of error as one without a manifest, since
// style.yaml is what gets reported in both cases. A directory named x.md is refused, not skipped,
// and a duplicate id names both files that define it.
TEST(PackageDir, Failures) {
  struct Case {
    const char* folder;
    std::string result;
  };
  const Case cases[] = {
      {.folder = "pkg-no-manifest", .result = kData + "/pkg-no-manifest/style.yaml: No such file or directory"},
      {.folder = "pkg-folder-rule", .result = kData + "/pkg-folder-rule/rules/x.md: not a regular file"},
      {.folder = "pkg-dup",
       .result = "duplicate rule id \"dup/same\": defined in " + kData + "/pkg-dup/rules/a.md and " + kData +
                 "/pkg-dup/rules/b.md"},
      {.folder = "pkg-bad-rule",
       .result = kData + "/pkg-bad-rule/rules/broken.md: patterns[0]: invalid regex \"(\": missing closing "
                         "parenthesis"},
      {.folder = "absent", .result = kData + "/absent/style.yaml: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(dir_error(c.folder), c.result);
  }
}

// Unlike the manifest, the rules folder is optional; a package may have no rules at all.
TEST(PackageDir, NoRulesFolderIsAnEmptyPackage) {
  auto package = load_package_dir(kData + "/pkg-no-rules");
  ASSERT_TRUE(package.ok());
  EXPECT_TRUE(package->entries.empty());
}

// The first source leaves out most keys and shows the defaults, while the second sets nearly all
// of them. The tier follows from the engine: density gives Statistical and inferential gives
// Inferential.
TEST(Package, RuleRecordFromDefinition) {
  auto package = load_package_files(
      "mine", {{.path = "a.md",
                .text = "id: plain\nengine: density\nthreshold: 3\npatterns: [x]\nexamples: [b, g]\nseverity: info\n"},
               {.path = "b.md",
                .text = "---\nid: full\nengine: inferential\nscope: prose\nintent: style\ndescription: D\ndocs: "
                        "https://d\nrationale: R\nrubric: r\nflag_examples: [1, 2, 3]\npass_examples: [4, 5, "
                        "6]\nexplanation: E\n---\nbody is rubric\n"}});
  ASSERT_TRUE(package.ok()) << display_load_error(package.error());
  ASSERT_EQ(package->entries.size(), 2u);
  // The default docs address ends in the bare id, plain, and not in mine/plain. Without keys for
  // them, intent is Detection and scope is Text.
  EXPECT_EQ(package->entries[0].rule, (Rule{.id = "mine/plain",
                                            .description = "",
                                            .docs_url = std::string(kDocsBaseUrl) + "/rules/plain",
                                            .examples = {{"b", "g"}},
                                            .intent = Intent::Detection,
                                            .tier = Tier::Statistical,
                                            .scope = Scope::Text,
                                            .severity = Severity::Suggestion,
                                            .source_path = "a.md"}));
  // The definition keeps the severity as it was written, although the rule record above holds the
  // parsed value, Suggestion.
  EXPECT_EQ(package->entries[0].def.severity, "info");
  // A docs value from the source replaces the default address, and a missing severity becomes
  // Warning. The explanation is the one from the front matter, even though text follows the
  // closing fence.
  EXPECT_EQ(package->entries[1].rule, (Rule{.id = "mine/full",
                                            .description = "D",
                                            .docs_url = "https://d",
                                            .rationale = "R",
                                            .explanation = "E",
                                            .intent = Intent::Style,
                                            .tier = Tier::Inferential,
                                            .scope = Scope::Prose,
                                            .severity = Severity::Warning,
                                            .source_path = "b.md"}));
}

TEST(Package, InMemorySources) {
  struct Case {
    const char* name;
    std::string package;
    std::vector<RuleSource> sources;
    std::string result;
  };
  // Adding a newline in front of this text makes its fence go unrecognized, which is how one row
  // below ends up without an id.
  const std::string rule = "---\nid: a\nengine: phrase\npatterns: [x]\n---\n";
  const Case cases[] = {
      {.name = "unfenced text is front matter",
       .package = "p",
       .sources = {{"s.md", "id: a\nengine: phrase\npatterns: [x]"}},
       .result = "(loaded)"},
      {.name = "fenced text kept",
       .package = "p",
       .sources = {{"s.md", "  ---\r\nid: a\r\nengine: phrase\r\npatterns: [x]\r\n---\r\n"}},
       .result = "(loaded)"},
      {.name = "blank line before the fence is wrapped and then has no id",
       .package = "p",
       .sources = {{"s.md", "\n" + rule}},
       .result = "s.md: missing required field `id`"},
      {.name = "four hyphens are no fence",
       .package = "p",
       .sources = {{"s.md", "----\nid: a"}},
       .result = "s.md: invalid YAML: mapping values are not allowed in this context at line 2 column 3"},
      {.name = "invalid package name",
       .package = "my pkg",
       .sources = {{"s.md", rule}},
       .result = "style.yaml: name: \"my pkg\" is not a valid package name — use a bare name like core (no slashes or "
                 "spaces)"},
      {.name = "duplicate ids name the earlier source first",
       .package = "p",
       .sources = {{"z.md", rule}, {"a.md", rule}},
       .result = "duplicate rule id \"p/a\": defined in z.md and a.md"},
      {.name = "first error ends the load",
       .package = "p",
       .sources = {{"one.md", "id: 'a b'\nengine: phrase"}, {"two.md", "engine: phrase"}},
       .result = "one.md: id: \"a b\" is not a valid rule name — use a bare name like no-em-dash (no slashes or "
                 "spaces; the package prefix is added automatically)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = load_package_files(c.package, c.sources);
    EXPECT_EQ(package.ok() ? "(loaded)" : display_load_error(package.error()), c.result);
  }
  // Wrapped text has no body after the front matter, so the explanation stays unset instead of
  // becoming empty.
  auto wrapped = load_package_files("p", {{"s.md", "id: a\nengine: phrase\npatterns: [x]\n"}});
  ASSERT_TRUE(wrapped.ok());
  EXPECT_EQ(wrapped->entries[0].def.explanation, std::nullopt);
  EXPECT_EQ(wrapped->entries[0].rule.source_path, "s.md");
}

// Here the rules are sorted by path, unlike sources passed in memory: b.md is listed first, yet
// tree/a comes out first. Only .md files directly inside rules/ are taken. Windows line ends are
// used in the manifest to show that they are accepted.
TEST(Package, FileTree) {
  const std::string rule = "---\r\nid: r\r\nengine: phrase\r\npatterns: [x]\r\n---\r\n";
  const std::string manifest = "name: tree\r\nversion: 0.1.0\r\n";
  auto rule_named = [](std::string id) { return "---\nid: " + id + "\nengine: phrase\npatterns: [x]\n---\n"; };
  // The bad text is no rule definition, so files that must be ignored hold it: reading one of them
  // would end the load with an error.
  const std::string b = rule_named("b"), a = rule_named("a"), bad = "not a rule";
  const std::vector<EmbeddedFile> files = {
      {"rules/b.md", b},     {"rules/.gitkeep", ""},    {"rules/a.md", a},  {"rules/sub/c.md", bad},
      {"rules/x.txt", bad},  {"style.yaml", manifest},  {"other/d.md", bad}};
  auto package = load_package_tree("builtin/", files);
  ASSERT_TRUE(package.ok()) << display_load_error(package.error());
  EXPECT_EQ(ids_of(*package), (std::vector<std::string>{"tree/a", "tree/b"}));
  // The prefix passed to the loader is put before the path within the tree, both here and in its
  // error messages.
  EXPECT_EQ(package->entries[0].rule.source_path, "builtin/rules/a.md");

  struct Case {
    const char* name;
    std::vector<EmbeddedFile> files;
    std::string result;
  };
  // Opens the front matter but never closes it.
  const std::string broken = "---\nid: x\n";
  // A path below style.yaml/ makes that name a folder, which does not count as a manifest. The
  // bytes 0xFF and 0xFE cannot occur in UTF-8, so those two rows fail on encoding before any key
  // is read.
  const Case cases[] = {
      {.name = "no manifest", .files = {{"rules/a.md", rule}}, .result = "builtin/style.yaml: embedded file not found"},
      {.name = "manifest a folder",
       .files = {{"style.yaml/x", manifest}},
       .result = "builtin/style.yaml: embedded file not found"},
      {.name = "manifest not UTF-8",
       .files = {{"style.yaml", "name: \xff"}},
       .result = "builtin/style.yaml: invalid YAML: file is not valid UTF-8"},
      {.name = "rule not UTF-8",
       .files = {{"style.yaml", manifest}, {"rules/a.md", "\xfe"}},
       .result = "builtin/rules/a.md: invalid YAML: file is not valid UTF-8"},
      {.name = "broken rule",
       .files = {{"style.yaml", manifest}, {"rules/a.md", broken}},
       .result = "builtin/rules/a.md: frontmatter: missing closing --- fence"},
      {.name = "no rules folder", .files = {{"style.yaml", manifest}}, .result = "(loaded)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_package_tree("builtin/", c.files);
    EXPECT_EQ(loaded.ok() ? "(loaded)" : display_load_error(loaded.error()), c.result);
  }
}

// Validation refuses every other engine text, so meeting one while assembling
// means a definition skipped the loader.
TEST(Package, AssemblingAnUnvalidatedEngineIsABrokenInvariant) {
  std::vector<std::pair<std::string, RuleDef>> defs;
  // Engine names are case-sensitive, so "Phrase" is not the known engine "phrase"; building the
  // definition by hand gets it past validation.
  defs.emplace_back("a.md", RuleDef{.id = "a", .engine = "Phrase"});
  // GoogleTest runs the statement in a child process, so the exit with code 101 does not end the
  // test program. The pattern is anchored at both ends to match the message as a whole line.
  EXPECT_EXIT(assemble_package("p", std::move(defs)), ::testing::ExitedWithCode(101),
              "^quorvel: engine validated by loader\n$");
}

TEST(Package, MarkdownExtension) {
  // Something must come before the extension, and a single dot is enough: "..md" is the name "."
  // followed by ".md".
  for (const char* name : {"a.md", "..md", "a.b.md", "x.md"}) EXPECT_TRUE(has_md_extension(name)) << name;
  // A bare ".md" has no name in front, the comparison is case-sensitive, and the extension has to
  // be at the very end, which rules out "a.md.txt".
  for (const char* name : {".md", "a.MD", "a.mdx", "md", "a.md.txt", ""}) EXPECT_FALSE(has_md_extension(name)) << name;
}

}  // namespace
}  // namespace quorvel::core
