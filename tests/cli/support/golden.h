// Test helpers shared by the cli tests: golden-file comparison and scoped
// environment variables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::cli::testing {

// Compares `actual` with the file at `path` byte for byte. With
// QUORVEL_UPDATE_GOLDEN=1 the file is rewritten instead; read the diff before
// committing it.
void expect_golden_file(const std::filesystem::path& path, const std::string& actual);

// Sets (or, with a null value, unsets) an environment variable for one scope and
// puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quorvel::cli::testing
