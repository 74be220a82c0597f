// Shared helpers of the learn tests: a fresh temporary folder per test, files
// written into it, and corpus records built in memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "learn/corpus.h"

namespace quorvel::learn::testing {

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` to root()/relative, creating its folders; returns the path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes);
  static std::string read(const std::filesystem::path& path);
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A corpus file held in memory, modified at the epoch.
CorpusFile corpus_file(std::string name, std::string text, std::string kind = "plain-text");

// `count` copies of `sentence`, separated by spaces.
std::string repeat_sentence(std::string_view sentence, std::size_t count);

}  // namespace quorvel::learn::testing
