/*
 * Gives each test a fresh folder and points the home, cache and hub variables into it before the
 * test body runs. The hub's address is known before it is started, so tests can still add
 * repositories after SetUp().
 */
#include "local_models/local_sandbox.h"

#include <algorithm>

namespace quorvel::judge::testing {

void LocalSandbox::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite, test name and process id keep tests that run in parallel apart.
  root_ = std::filesystem::path(::testing::TempDir()) /
          (std::string("quorvel-local-") + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "home");
  set_env("HOME", (root_ / "home").c_str());
  set_env("XDG_CACHE_HOME", (root_ / "xdg-cache").c_str());
  set_env("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str());
  set_env("HF_HOME", (root_ / "hf").c_str());
  set_env("HF_HUB_CACHE", nullptr);
  set_env("HF_TOKEN", nullptr);
  set_env("HF_HUB_OFFLINE", nullptr);
  set_env("HF_ENDPOINT", hub_.endpoint().c_str());
}

void LocalSandbox::set_env(const char* name, const char* value) {
  env_.push_back(std::make_unique<cli::testing::ScopedEnv>(name, value));
}

std::vector<std::string> LocalSandbox::files() const {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    // is_directory() follows links, so a link to a folder needs its own check to be listed.
    if (entry.is_symlink() || !entry.is_directory()) {
      out.push_back(std::filesystem::relative(entry.path(), root_).generic_string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvel::judge::testing
