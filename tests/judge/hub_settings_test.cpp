/*
 * Sets environment variables and checks what hub_settings_from_environment() makes of them: cache
 * folder, endpoint, token and offline flag, or an error message. The fixture supplies the sandbox
 * folder root_ and set_env, which is given null to unset a variable. The settings are read again
 * at each call, so a test changes one variable and simply asks again.
 */
#include "judge/hub_settings.h"

#include <fstream>

#include <gtest/gtest.h>

#include "local_models/local_sandbox.h"

namespace quorvel::judge {
namespace {

class HubSettingsTest : public testing::LocalSandbox {};

TEST_F(HubSettingsTest, TheCacheFolderFollowsTheVariablesInOrder) {
  struct Case {
    const char* name;
    const char* hub_cache;
    const char* hf_home;
    const char* xdg_cache;
    std::string expected;  // under the sandbox
  };
  const Case cases[] = {
      {"HF_HUB_CACHE first", "explicit", "hf", "xdg", "explicit"},
      {"then HF_HOME/hub", nullptr, "hf", "xdg", "hf/hub"},
      {"then XDG_CACHE_HOME/huggingface/hub", nullptr, nullptr, "xdg", "xdg/huggingface/hub"},
      {"then ~/.cache/huggingface/hub", nullptr, nullptr, nullptr, "home/.cache/huggingface/hub"},
  };
  // Going down the rows, the variable that won the row before is taken away. The last row sets
  // none of the three and falls back on the home folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto under = [&](const char* part) { return part ? (root_ / part).string() : std::string(); };
    set_env("HF_HUB_CACHE", c.hub_cache ? under(c.hub_cache).c_str() : nullptr);
    set_env("HF_HOME", c.hf_home ? under(c.hf_home).c_str() : nullptr);
    set_env("XDG_CACHE_HOME", c.xdg_cache ? under(c.xdg_cache).c_str() : nullptr);
    auto settings = hub_settings_from_environment();
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->cache, root_ / c.expected);
  }
  // HF_HUB_CACHE is already unset after the last row, so with HOME gone too nothing names a
  // folder, and the call fails instead of guessing one.
  set_env("HF_HOME", nullptr);
  set_env("XDG_CACHE_HOME", nullptr);
  set_env("HOME", nullptr);
  auto none = hub_settings_from_environment();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no model cache folder: set HF_HUB_CACHE, HF_HOME or HOME");
}

TEST_F(HubSettingsTest, EndpointTokenAndOfflineMode) {
  std::filesystem::create_directories(root_ / "hf");
  // Of the token file just the first line counts, without the spaces around it: "  file-token "
  // gives "file-token".
  std::ofstream(root_ / "hf" / "token") << "  file-token \nsecond line\n";
  set_env("HF_ENDPOINT", "http://127.0.0.1:9/mirror//");
  auto settings = hub_settings_from_environment();
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->endpoint, "http://127.0.0.1:9/mirror");
  EXPECT_EQ(settings->token, "file-token");
  EXPECT_FALSE(settings->offline);

  // The token file is still there, so this also shows that HF_TOKEN wins over it.
  set_env("HF_TOKEN", "env-token");
  for (const char* value : {"1", "ON", "yes", "True"}) {
    set_env("HF_HUB_OFFLINE", value);
    settings = hub_settings_from_environment();
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->token, "env-token");
    EXPECT_TRUE(settings->offline) << value;
  }
  set_env("HF_HUB_OFFLINE", "0");
  EXPECT_FALSE(hub_settings_from_environment()->offline);

  set_env("HF_ENDPOINT", "file:///etc");
  auto bad = hub_settings_from_environment();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "HF_ENDPOINT must be an http or https URL");
}

}  // namespace
}  // namespace quorvel::judge
