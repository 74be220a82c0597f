// A test fixture that isolates model access from the machine it runs on: no
// API key, endpoint or base URL from the real environment, a credentials file
// that does not exist, and HOME and XDG_CACHE_HOME in a fresh temporary
// folder. Tests set what they need with set_env; everything is restored after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quorvel::testing {

// A key value that must never show up in output, errors or files.
inline constexpr const char* kKeyMarker = "sk-MARKER-5c1e9a";

class ModelEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("quorvel-judge-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "home");
    for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AZURE_FOUNDRY_ENDPOINT", "AZURE_FOUNDRY_API_KEY",
                             "ANTHROPIC_BASE_URL", "XDG_CACHE_HOME", "USERPROFILE", "XDG_CONFIG_HOME",
                             "QUORVEL_HOME"}) {
      set_env(name, std::nullopt);
    }
    for (const char* name : {"HF_ENDPOINT", "HF_TOKEN", "HF_HOME", "HF_HUB_CACHE"}) set_env(name, std::nullopt);
    set_env("HF_HUB_OFFLINE", "1");  // a local model is never downloaded here
    set_env("HOME", (root_ / "home").string());
    set_env("QUORVEL_CREDENTIALS", (root_ / "no-credentials").string());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(root_);
  }

  void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::filesystem::path root_;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quorvel::testing
