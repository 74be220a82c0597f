// The on-disk answer cache: file names, the compact file format, and every
// failure read as a miss or dropped.
#include "judge/disk_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/sha256.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Exercises the answer cache through real files: put() writes an entry, get() reads it back, and
// entry_path() tells a test where to inspect an entry or plant one by hand. Each test has its own
// folder, named by process id and test name and removed before and after. SetUp() does not create
// it, so a test that plants files must do so first, while put() makes the folders it needs. A miss
// is nullopt, which is different from a stored answer with no findings.
class DiskCache : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorvel-disk-cache-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads in binary so that bytes are compared unchanged. A file that cannot be opened gives an
  // empty string, not an error.
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
};

// Although the key already has the length of a SHA-256 hex digest, the cache hashes it again to
// name the file.
const std::string kKey(64, 'a');

TEST_F(DiskCache, PutWritesOneCompactFileNamedByTheKeysDigestThatGetReadsBack) {
  judge::DiskJudgeCache cache(root_ / "quorvel" / "judge");  // created by the first put
  const core::JudgeAnswer answer = {
      {.rule = "core/empty-hedge", .quote = "it may be", .explanation = "Hedges.", .confidence = 0.9F},
      {.rule = "core/x", .quote = "q\"", .explanation = "", .confidence = 1.0F, .suggested_rewrite = "r"},
  };
  // The folder does not exist yet, and that too is a plain miss.
  EXPECT_EQ(cache.get(kKey), std::nullopt);
  cache.put(kKey, answer);

  const fs::path file = root_ / "quorvel" / "judge" / (core::sha256_hex(kKey).value() + ".json");
  EXPECT_EQ(cache.entry_path(kKey).value(), file);
  // An unset suggested_rewrite is written as null and an empty explanation as "", so both can be
  // told apart when read back.
  EXPECT_EQ(read(file),
            R"([{"rule":"core/empty-hedge","quote":"it may be","explanation":"Hedges.","confidence":0.9,)"
            R"("suggested_rewrite":null},{"rule":"core/x","quote":"q\"","explanation":"","confidence":1.0,)"
            R"("suggested_rewrite":"r"}])");
  EXPECT_EQ(cache.get(kKey), answer);
  // Only the entry itself: the temporary file was renamed, not left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // A second put() under the same key replaces the entry. The empty answer that results is a hit,
  // so get() must not report it as nullopt.
  cache.put(kKey, {});
  EXPECT_EQ(cache.get(kKey), core::JudgeAnswer{});
}

TEST_F(DiskCache, AnythingButCompleteFindingObjectsIsAMiss) {
  judge::DiskJudgeCache cache(root_);
  fs::create_directories(root_);
  // A missing suggested_rewrite is not what spoils the object entries here, since an object may
  // leave it out. The array form is positional and may not.
  const char* bad_files[] = {
      "",
      "not json",
      "{}",
      R"([{"rule":"r","quote":"q","confidence":0.5,"suggested_rewrite":null}])",  // no explanation
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5,"rule":"s"}])",  // a member twice
      R"([["r","q","e",0.5]])",  // an array element needs all five
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5}] [])",
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5})",  // cut short
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":null,"suggested_rewrite":null}])",
      R"([{"rule":1,"quote":"q","explanation":"e","confidence":0.5,"suggested_rewrite":null}])",
      R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5,"suggested_rewrite":3}])",
      R"([1])",
  };
  for (const char* text : bad_files) {
    SCOPED_TRACE(text);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // get() opens the file.
    std::ofstream(cache.entry_path(kKey).value(), std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(cache.get(kKey), std::nullopt);
  }
}

// Quotes are matched byte for byte against the text, so a cached answer must
// come back with every character it went in with.
TEST_F(DiskCache, AnswersComeBackWithTheirTextsUnchanged) {
  judge::DiskJudgeCache cache(root_);
  // The quote mixes multi-byte characters with ones that JSON must escape: newline, tab, a control
  // byte, backslash and quotation marks. The empty rewrite has to come back as an empty string,
  // not as unset.
  const core::JudgeAnswer answer = {{.rule = "pkg/r\u00e9gle",
                                     .quote = "caf\u00e9 \u201cterms\u201d\n\tline\x01 \\ / \"q\"",
                                     .explanation = "\u2014 hedges \U0001F600",
                                     .confidence = 0.3F,
                                     .suggested_rewrite = ""}};
  cache.put(kKey, answer);
  EXPECT_EQ(cache.get(kKey), answer);
  EXPECT_EQ(cache.get(std::string(64, 'b')), std::nullopt) << "another key is another file";
}

TEST_F(DiskCache, ReadsWhatOtherWritersMayLeave) {
  judge::DiskJudgeCache cache(root_);
  fs::create_directories(root_);
  struct Case {
    const char* text;
    core::JudgeFinding finding;
  };
  // These forms are accepted though put() does not write them: a left-out rewrite, an unknown
  // member with nested values, outer spaces, a whole number as confidence, and a positional array.
  // 1e39 is above the largest float, about 3.4e38, and so reads as infinity.
  const Case cases[] = {
      {R"([{"rule":"r","quote":"q","explanation":"e","confidence":0.5}])",
       {.rule = "r", .quote = "q", .explanation = "e", .confidence = 0.5F}},
      {R"( [{"added":[1,{"x":2}],"rule":"r","quote":"q","explanation":"e","confidence":1,"suggested_rewrite":"w"}] )",
       {.rule = "r", .quote = "q", .explanation = "e", .confidence = 1.0F, .suggested_rewrite = "w"}},
      {R"([["r","q","e",0.25,null]])", {.rule = "r", .quote = "q", .explanation = "e", .confidence = 0.25F}},
      {R"([{"rule":"r","quote":"q","explanation":"e","confidence":1e39}])",
       {.rule = "r", .quote = "q", .explanation = "e", .confidence = INFINITY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(cache.entry_path(kKey).value(), std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(cache.get(kKey), core::JudgeAnswer{c.finding});
  }
}

TEST_F(DiskCache, ConfidenceIsTheShortestTextThatReadsBackAsTheSameFloat) {
  struct Case {
    float confidence;
    const char* text;
  };
  // 0.8F is really about 0.800000012, but "0.8" already reads back as the same float, so no more
  // digits are written. Whole numbers keep a ".0", and infinities become null because JSON has no
  // number for them.
  const Case cases[] = {{0.8F, "0.8"}, {1.0F, "1.0"}, {0.0F, "0.0"}, {-2.0F, "-2.0"}, {0.1F, "0.1"},
                        {1e20F, "1e+20"}, {INFINITY, "null"}, {-INFINITY, "null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    judge::write_judge_finding_json(out, {.rule = "r", .quote = "q", .confidence = c.confidence});
    EXPECT_EQ(out, std::string(R"({"rule":"r","quote":"q","explanation":"","confidence":)") + c.text +
                       R"(,"suggested_rewrite":null})");
  }
}

// Entries quote confidential documents.
TEST_F(DiskCache, FoldersItCreatesAndEntriesArePrivate) {
  fs::create_directories(root_);
  ::chmod(root_.c_str(), 0755);
  // Under this mask default modes would come out as 0755 for folders and 0644 for files, so the
  // stricter modes below must come from the cache itself. The mask belongs to the whole process
  // and is therefore put back right after the put().
  const mode_t old_mask = ::umask(022);
  judge::DiskJudgeCache cache(root_ / "quorvel" / "judge");
  cache.put(kKey, {});
  ::umask(old_mask);
  EXPECT_EQ(fs::status(root_).permissions(), fs::perms(0755)) << "an existing folder is left as it is";
  EXPECT_EQ(fs::status(root_ / "quorvel").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root_ / "quorvel" / "judge").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(cache.entry_path(kKey).value()).permissions(), fs::perms(0600));
}

TEST_F(DiskCache, AnEntryThatIsALinkOrAFolderIsAMissAndIsReplacedNotFollowed) {
  judge::DiskJudgeCache cache(root_);
  fs::create_directories(root_);
  const fs::path outside = root_ / "outside.txt";
  // The target holds a valid empty entry, so reading through the link gives an empty answer, not a
  // miss.
  std::ofstream(outside) << "[]";
  fs::create_symlink(outside, cache.entry_path(kKey).value());
  EXPECT_EQ(cache.get(kKey), core::JudgeAnswer{}) << "a link to a readable entry still reads";
  cache.put(kKey, {{.rule = "r", .quote = "q"}});
  EXPECT_EQ(read(outside), "[]") << "the put replaced the link, not its target";
  EXPECT_FALSE(fs::is_symlink(cache.entry_path(kKey).value()));

  // A folder now stands where the entry for this key would be, so there is no file content to
  // read.
  fs::create_directories(cache.entry_path("folder").value());
  EXPECT_EQ(cache.get("folder"), std::nullopt);
}

TEST_F(DiskCache, NonFiniteConfidenceIsWrittenAsNull) {
  judge::DiskJudgeCache cache(root_);
  cache.put(kKey, {{.rule = "r", .quote = "q", .confidence = std::nanf("")}});
  // get() treats a null confidence as a miss, so an entry like this one is written but does not
  // read back as an answer.
  EXPECT_EQ(read(cache.entry_path(kKey).value()),
            R"([{"rule":"r","quote":"q","explanation":"","confidence":null,"suggested_rewrite":null}])");
}

TEST_F(DiskCache, FailuresAreSilent) {
  fs::create_directories(root_);
  // With a regular file in the middle of the path, the cache folder cannot be created. put() must
  // still return normally and leave get() with a miss.
  std::ofstream(root_ / "blocker") << "a file where the folder should be";
  judge::DiskJudgeCache cache(root_ / "blocker" / "judge");
  cache.put(kKey, {{.rule = "r", .quote = "q"}});
  EXPECT_EQ(cache.get(kKey), std::nullopt);

  judge::DiskJudgeCache not_utf8(root_ / "cache");
  // The byte 0xFF never occurs in UTF-8, so this text cannot be stored as valid JSON. The whole
  // entry is dropped, not written with a changed quote.
  not_utf8.put(kKey, {{.rule = "r", .quote = "\xFF"}});
  EXPECT_FALSE(fs::exists(not_utf8.entry_path(kKey).value()));
}

}  // namespace
}  // namespace quorvel
