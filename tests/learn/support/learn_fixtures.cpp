/*
 * Gives each test a temporary folder that is deleted afterwards, and builds corpus files and
 * repeated text in memory.
 */
#include "learn/support/learn_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvel::learn::testing {

void TempFolder::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-learn-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and
  // pattern then holds the real path.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
}

void TempFolder::TearDown() {
  // With an error code, a failed cleanup does not throw out of TearDown.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempFolder::write(const std::filesystem::path& relative, std::string_view bytes) {
  const std::filesystem::path path = root_ / relative;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are flushed before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string TempFolder::read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CorpusFile corpus_file(std::string name, std::string text, std::string kind) {
  return CorpusFile{std::move(name), std::move(text), std::move(kind), {}};
}

std::string repeat_sentence(std::string_view sentence, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += sentence;
  }
  return out;
}

}  // namespace quorvel::learn::testing
