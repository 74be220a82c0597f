/*
 * Checks two lookups for the judge: which credential a model spec still lacks, and where its cache
 * folder lies. Both depend on environment variables, so each table case clears the relevant ones,
 * sets its own and then asks.
 */
#include "config/judge_paths.h"

#include <gtest/gtest.h>

#include "config/support/sandbox.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

class JudgePaths : public testing::Sandbox {};

TEST_F(JudgePaths, MissingCredentialByProvider) {
  // The only stored key is the foundry one, and it is empty. That counts as present, so the
  // foundry case with an endpoint lacks nothing, whereas an empty ANTHROPIC_API_KEY variable with
  // no stored value counts as missing.
  set_env("QUORVEL_CREDENTIALS", write_file("creds", "AZURE_FOUNDRY_API_KEY=\n").string());
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* spec;
    std::optional<std::string> missing;
  } cases[] = {
      {"anthropic without a key", {}, "anthropic:claude", "ANTHROPIC_API_KEY"},
      {"anthropic with an empty variable", {{"ANTHROPIC_API_KEY", ""}}, "anthropic:claude", "ANTHROPIC_API_KEY"},
      {"anthropic with a key", {{"ANTHROPIC_API_KEY", "k"}}, "anthropic:claude", std::nullopt},
      {"foundry needs the endpoint first", {}, "foundry:dep", "AZURE_FOUNDRY_ENDPOINT"},
      {"foundry key stored empty counts as present",
       {{"AZURE_FOUNDRY_ENDPOINT", "https://e"}}, "foundry:dep", std::nullopt},
      {"openai needs nothing", {}, "openai:https://x#m", std::nullopt},
      {"local needs nothing", {}, "local", std::nullopt},
      {"a bare provider name is no prefix", {}, "anthropic", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Variables outlive a case, so a key set by one would hide what the next is meant to find
    // missing.
    for (const char* name : {"ANTHROPIC_API_KEY", "AZURE_FOUNDRY_ENDPOINT"}) unset_env(name);
    for (const auto& [name, value] : c.env) set_env(name, value);
    EXPECT_EQ(missing_credential(c.spec), c.missing);
  }
}

// Candidates are tried in order: XDG_CACHE_HOME, then HOME, then USERPROFILE, the last two with
// .cache added. An empty or relative XDG_CACHE_HOME or HOME is passed over.
TEST_F(JudgePaths, CacheFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<fs::path> folder;  // nothing: the failure
  } cases[] = {
      {"absolute XDG_CACHE_HOME", {{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}, "/c/quorvel/judge"},
      {"relative XDG_CACHE_HOME is ignored", {{"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}},
       "/h/.cache/quorvel/judge"},
      {"empty XDG_CACHE_HOME is ignored", {{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}}, "/h/.cache/quorvel/judge"},
      {"USERPROFILE without HOME", {{"USERPROFILE", "/u"}}, "/u/.cache/quorvel/judge"},
      // The cache would otherwise land in the working folder.
      {"an empty HOME counts as unset", {{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u/.cache/quorvel/judge"},
      {"a relative HOME counts as unset", {{"HOME", "h"}}, std::nullopt},
      {"an empty USERPROFILE too", {{"HOME", ""}, {"USERPROFILE", ""}}, std::nullopt},
      {"no home at all", {}, std::nullopt},
      {"only a relative XDG_CACHE_HOME", {{"XDG_CACHE_HOME", "c"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"XDG_CACHE_HOME", "HOME", "USERPROFILE"}) unset_env(name);
    for (const auto& [name, value] : c.env) set_env(name, value);
    auto folder = judge_cache_dir();
    // A case without a folder expects the failure, whose message is the same whether the variables
    // are unset or unusable.
    if (c.folder) {
      ASSERT_TRUE(folder) << folder.error().message;
      EXPECT_EQ(*folder, *c.folder);
    } else {
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error().message, "cannot locate a cache directory (no HOME set)");
    }
  }
}

}  // namespace
}  // namespace quorvel::config
