// The on-disk answer cache: file names, the compact file format, and every
// failure read as a miss or dropped.
#include "judge/disk_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(Sha256Hex, LowerCaseHexOfTheDigest) {
  EXPECT_EQ(judge::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(judge::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

class DiskCache : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorvel-disk-cache-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
};

const std::string kKey(64, 'a');

TEST_F(DiskCache, PutWritesOneCompactFileNamedByTheKeysDigestThatGetReadsBack) {
  judge::DiskJudgeCache cache(root_ / "quorvel" / "judge");  // created by the first put
  const core::JudgeAnswer answer = {
      {.rule = "core/empty-hedge", .quote = "it may be", .explanation = "Hedges.", .confidence = 0.9F},
      {.rule = "core/x", .quote = "q\"", .explanation = "", .confidence = 1.0F, .suggested_rewrite = "r"},
  };
  EXPECT_EQ(cache.get(kKey), std::nullopt);
  cache.put(kKey, answer);

  const fs::path file = root_ / "quorvel" / "judge" / (judge::sha256_hex(kKey) + ".json");
  EXPECT_EQ(cache.entry_path(kKey), file);
  EXPECT_EQ(read(file),
            R"([{"rule":"core/empty-hedge","quote":"it may be","explanation":"Hedges.","confidence":0.9,)"
            R"("suggested_rewrite":null},{"rule":"core/x","quote":"q\"","explanation":"","confidence":1.0,)"
            R"("suggested_rewrite":"r"}])");
  EXPECT_EQ(cache.get(kKey), answer);
  // Only the entry itself: the temporary file was renamed, not left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  cache.put(kKey, {});
  EXPECT_EQ(cache.get(kKey), core::JudgeAnswer{});
}

TEST_F(DiskCache, AnythingButCompleteFindingObjectsIsAMiss) {
  judge::DiskJudgeCache cache(root_);
  fs::create_directories(root_);
  const char* bad_files[] = {
      "",
      "not json",
      "{}",
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5}])",  // no suggested_rewrite
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":null,"suggested_rewrite":null}])",
      R"([{"rule":1,"quote":"q","explanation":"e","confidence":0.5,"suggested_rewrite":null}])",
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5,"suggested_rewrite":3}])",
      R"([1])",
  };
  for (const char* text : bad_files) {
    SCOPED_TRACE(text);
    std::ofstream(cache.entry_path(kKey), std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(cache.get(kKey), std::nullopt);
  }
}

// Quotes are matched byte for byte against the text, so a cached answer must
// come back with every character it went in with.
TEST_F(DiskCache, AnswersComeBackWithTheirTextsUnchanged) {
  judge::DiskJudgeCache cache(root_);
  const core::JudgeAnswer answer = {{.rule = "pkg/r\u00e9gle",
                                     .quote = "caf\u00e9 \u201cterms\u201d\n\tline\x01 \\ / \"q\"",
                                     .explanation = "\u2014 hedges \U0001F600",
                                     .confidence = 0.3F,
                                     .suggested_rewrite = ""}};
  cache.put(kKey, answer);
  EXPECT_EQ(cache.get(kKey), answer);
  EXPECT_EQ(cache.get(std::string(64, 'b')), std::nullopt) << "another key is another file";
}

TEST_F(DiskCache, NonFiniteConfidenceIsWrittenAsNull) {
  judge::DiskJudgeCache cache(root_);
  cache.put(kKey, {{.rule = "r", .quote = "q", .confidence = std::nanf("")}});
  EXPECT_EQ(read(cache.entry_path(kKey)),
            R"([{"rule":"r","quote":"q","explanation":"","confidence":null,"suggested_rewrite":null}])");
}

TEST_F(DiskCache, FailuresAreSilent) {
  fs::create_directories(root_);
  std::ofstream(root_ / "blocker") << "a file where the folder should be";
  judge::DiskJudgeCache cache(root_ / "blocker" / "judge");
  cache.put(kKey, {{.rule = "r", .quote = "q"}});
  EXPECT_EQ(cache.get(kKey), std::nullopt);

  judge::DiskJudgeCache not_utf8(root_ / "cache");
  not_utf8.put(kKey, {{.rule = "r", .quote = "\xFF"}});
  EXPECT_FALSE(fs::exists(not_utf8.entry_path(kKey)));
}

}  // namespace
}  // namespace quorvel
