// A test fixture that isolates the user's environment: every HOME, XDG_*,
// QUORVEL_* and API-key variable is saved and unset before each test and put
// back afterwards, and each test gets its own temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::config::testing {

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void set_env(const char* name, const std::string& value);
  void unset_env(const char* name);

  // Writes `text` to root()/relative, creating folders; returns the full path.
  std::filesystem::path write_file(const std::filesystem::path& relative, std::string_view text);
  std::filesystem::path make_dir(const std::filesystem::path& relative);

  static std::string read_file(const std::filesystem::path& path);
  // The permission bits of a file or folder, e.g. 0600.
  static unsigned mode_of(const std::filesystem::path& path);

  const std::filesystem::path& root() const { return root_; }

 private:
  void remember(const std::string& name);

  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quorvel::config::testing
