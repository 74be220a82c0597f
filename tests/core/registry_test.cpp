/*
 * Checks how rule packages are loaded, merged into one registry and looked up by full or bare id.
 * Small packages are built in memory by package_of and merged with add_package, while the built-in
 * package and the folders under kData cover larger sets. A bare name resolves only while a single
 * package owns it, and a refused package must leave the registry unchanged.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/builtin_package.h"
#include "core/package.h"

namespace quorvel::core {
namespace {

const std::string kData = QUORVEL_TEST_DATA "/rules";

// Turns bare ids into a package from texts held in memory: package_of("core", {"a"}) yields the
// rule core/a with the path core/a.md. A load failure is recorded against the running test and an
// empty package comes back, since ADD_FAILURE does not stop a function that must return a value.
RulePackage package_of(const std::string& name, const std::vector<std::string>& ids) {
  std::vector<RuleSource> sources;
  for (const std::string& id : ids) {
    sources.push_back({.path = name + "/" + id + ".md", .text = "id: " + id + "\nengine: phrase\npatterns: [x]"});
  }
  auto package = load_package_files(name, sources);
  if (!package) ADD_FAILURE() << display_load_error(package.error());
  return package.ok() ? std::move(*package) : RulePackage{};
}

std::vector<std::string> ids_of(const RuleRegistry& registry) {
  std::vector<std::string> ids;
  for (const Rule* rule : registry_rules(registry)) ids.push_back(rule->id);
  return ids;
}

TEST(Registry, BuiltinPackageLoads) {
  const RuleRegistry registry = load_builtin_package();
  // Calling front or back on an empty vector is undefined, so a wrong size has to stop the test
  // here.
  ASSERT_EQ(registry.entries.size(), 28u);
  EXPECT_EQ(registry.entries.front().rule.id, "core/empty-hedge");
  EXPECT_EQ(registry.entries.front().rule.source_path, "builtin/rules/empty-hedge.md");
  EXPECT_EQ(registry.entries.back().rule.id, "core/uniform-sentence-rhythm");
  // As many bare names as entries means that no two built-in rules share one.
  EXPECT_EQ(registry.bare_names.size(), 28u);
  EXPECT_EQ(find_rule(registry, "no-hedging"), "core/no-hedging");
  const std::vector<std::string> ids = ids_of(registry);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(Registry, FindRule) {
  RuleRegistry registry = package_of("core", {"no-hedging", "oxford-comma"});
  ASSERT_TRUE(add_package(registry, package_of("mine", {"no-hedging", "own"})).ok());
  struct Case {
    const char* reference;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {.reference = "core/no-hedging", .id = "core/no-hedging"},
      {.reference = "mine/no-hedging", .id = "mine/no-hedging"},
      {.reference = "no-hedging", .id = std::nullopt},  // in two packages: neither
      {.reference = "oxford-comma", .id = "core/oxford-comma"},
      {.reference = "own", .id = "mine/own"},
      {.reference = "Own", .id = std::nullopt},
      {.reference = " own", .id = std::nullopt},
      {.reference = "x/own", .id = std::nullopt},
      {.reference = "mine/", .id = std::nullopt},
      {.reference = "", .id = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(find_rule(registry, c.reference), c.id);
  }
  EXPECT_EQ(ids_of(registry),
            (std::vector<std::string>{"core/no-hedging", "core/oxford-comma", "mine/no-hedging", "mine/own"}));
  // The shared name no-hedging is absent from the map instead of pointing at the package that was
  // added first.
  EXPECT_EQ(registry.bare_names, (std::map<std::string, std::string>{{"oxford-comma", "core/oxford-comma"},
                                                                     {"own", "mine/own"}}));
}

TEST(Registry, DuplicateLeavesRegistryAsItWas) {
  RuleRegistry registry = package_of("core", {"a", "b"});
  ASSERT_TRUE(add_package(registry, package_of("mine", {"c"})).ok());
  const RuleRegistry before = registry;
  // The new rule d comes before the clashing c, so a merge that inserted rules as it went would
  // leave mine/d behind and fail the comparison with before.
  auto added = add_package(registry, package_of("mine", {"d", "c"}));
  ASSERT_FALSE(added.ok());
  // package_of derives the path from package name and id, so both definitions report the same one.
  EXPECT_EQ(display_load_error(added.error()), "duplicate rule id \"mine/c\": defined in mine/c.md and mine/c.md");
  EXPECT_EQ(registry, before);
}

TEST(Registry, FolderPackagesBesideTheBuiltinOne) {
  RuleRegistry registry = load_builtin_package();
  auto clash = load_package_dir(kData + "/pkg-core-clash");
  ASSERT_TRUE(clash.ok());
  auto refused = add_package(registry, std::move(*clash));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(display_load_error(refused.error()), "duplicate rule id \"core/no-hedging\": defined in "
                                                 "builtin/rules/no-hedging.md and " +
                                                     kData + "/pkg-core-clash/rules/no-hedging.md");

  auto mine = load_package_dir(kData + "/pkg-mine");
  ASSERT_TRUE(mine.ok());
  ASSERT_TRUE(add_package(registry, std::move(*mine)).ok());
  // The 28 built-in rules plus two from pkg-mine; the refused package added none.
  EXPECT_EQ(registry.entries.size(), 30u);
  // The built-in rule loses its bare name once mine/no-hedging exists, so from here on it needs
  // the full id.
  EXPECT_EQ(find_rule(registry, "no-hedging"), std::nullopt);
  EXPECT_EQ(find_rule(registry, "core/no-hedging"), "core/no-hedging");
  EXPECT_EQ(find_rule(registry, "mine/no-hedging"), "mine/no-hedging");
  EXPECT_EQ(find_rule(registry, "own-rule"), "mine/own-rule");
  EXPECT_EQ(find_rule(registry, "oxford-comma"), "core/oxford-comma");
  const std::vector<std::string> ids = ids_of(registry);
  EXPECT_EQ(std::vector<std::string>(ids.end() - 2, ids.end()),
            (std::vector<std::string>{"mine/no-hedging", "mine/own-rule"}));
  const RuleEntry* entry = find_entry(registry, "mine/no-hedging");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->rule.docs_url, "https://example.org/mine");
  EXPECT_EQ(entry->def.description, "Mine.");
}

TEST(Registry, BareNames) {
  EXPECT_EQ(bare_name_of("core/no-hedging"), "no-hedging");
  // The part after the last slash counts, and a trailing slash leaves an empty name.
  EXPECT_EQ(bare_name_of("a/b/c"), "c");
  EXPECT_EQ(bare_name_of("plain"), "plain");
  EXPECT_EQ(bare_name_of("trailing/"), "");
}

}  // namespace
}  // namespace quorvel::core
