// A test of the local backend in its own folder: HOME, the XDG folders and
// every HF_* variable point inside it (no token, online, the hub below as the
// endpoint), and a fake hub waits for its repositories.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/support/golden.h"
#include "local_models/fake_hub.h"

namespace quorvel::judge::testing {

class LocalSandbox : public ::testing::Test {
 protected:
  void SetUp() override;

  // Sets (or, with nullptr, unsets) a variable until the test ends.
  void set_env(const char* name, const char* value);
  // Every file and link under the sandbox, relative to it, in order.
  std::vector<std::string> files() const;
  std::filesystem::path hub_cache() const { return root_ / "hf" / "hub"; }

  std::filesystem::path root_;
  FakeHub hub_;

 private:
  std::vector<std::unique_ptr<cli::testing::ScopedEnv>> env_;
};

}  // namespace quorvel::judge::testing
