/*
 * Exercises the stored result of the last update check from text to decision. The first tests turn
 * an entry into JSON and back and pin the error texts for broken input. The freshness table then
 * feeds entries, a fixed clock and a canned fetch to latest_version_cached, and checks both the
 * returned entry and whether a request was made. The last test derives the cache file's path from
 * environment variables, which belong to the whole process, so it saves them first and puts them
 * back at the end.
 */
#include "setup/update_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quorvel::setup {
namespace {

TEST(UpdateCache, WritesCompactJson) {
  EXPECT_EQ(cache_entry_json({.last_checked = 1700000000, .latest_version = "v0.9.0"}),
            R"({"last_checked":1700000000,"latest_version":"v0.9.0"})");
  // An entry with no known version leaves the key out instead of writing null, although the reader
  // accepts both forms.
  EXPECT_EQ(cache_entry_json({.last_checked = 5}), R"({"last_checked":5})");
  EXPECT_EQ(cache_entry_json({.last_checked = 5, .latest_version = "a\"b"}),
            R"({"last_checked":5,"latest_version":"a\"b"})");
}

TEST(UpdateCache, ReadsEntries) {
  struct Case {
    const char* text;
    CacheEntry entry;
  };
  // Key order and spacing do not matter, unknown keys are skipped even when a nested object
  // repeats a key, and a null version equals a missing one. An entry may also be an array, read by
  // position: time first, then the optional version. The last case holds the largest 64-bit value,
  // so a parser that went through a signed or floating-point number would fail here.
  const Case cases[] = {
      {R"({"last_checked":5,"latest_version":"0.9.0"})", {5, "0.9.0"}},
      {R"({ "latest_version": "0.9.0", "last_checked": 5 })", {5, "0.9.0"}},
      {R"({"last_checked":5,"latest_version":null})", {5, std::nullopt}},
      {R"({"last_checked":5})", {5, std::nullopt}},
      {R"({"last_checked":5,"other":{"a":1,"a":2},"x":[1]})", {5, std::nullopt}},
      {R"([7,"0.9.0"])", {7, "0.9.0"}},
      {R"([7])", {7, std::nullopt}},
      {R"([7,null])", {7, std::nullopt}},
      {R"({"last_checked":18446744073709551615})", {UINT64_MAX, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto entry = parse_cache_entry(c.text);
    // The assertion has to stop the test, because the next line dereferences the entry.
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(*entry, c.entry);
  }
}

TEST(UpdateCache, RefusesBrokenEntries) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Duplicates are refused for the two known fields, unlike the repeated unknown key accepted
  // above. Negative, fractional and quoted times share one message. The array form needs one or
  // two elements, so lengths 0 and 3 both fail, and a bare string is neither of the two accepted
  // shapes.
  const Case cases[] = {
      {"", "not valid JSON"},
      {R"({"last_checked":5)", "not valid JSON"},
      {R"({"latest_version":"0.9.0"})", "missing field `last_checked`"},
      {R"({"last_checked":5,"last_checked":6})", "duplicate field `last_checked`"},
      {R"({"last_checked":5,"latest_version":"a","latest_version":"b"})", "duplicate field `latest_version`"},
      {R"({"last_checked":-1})", "invalid type for `last_checked`: expected an unsigned integer"},
      {R"({"last_checked":1.5})", "invalid type for `last_checked`: expected an unsigned integer"},
      {R"({"last_checked":"5"})", "invalid type for `last_checked`: expected an unsigned integer"},
      {R"({"last_checked":5,"latest_version":9})", "invalid type for `latest_version`: expected a string"},
      {R"([])", "invalid length 0, expected an array of 1 or 2 elements"},
      {R"([1,"a",2])", "invalid length 3, expected an array of 1 or 2 elements"},
      {R"("5")", "expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto entry = parse_cache_entry(c.text);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), c.error);
  }
}

// A fetch that records each URL and answers with a fixed result.
struct FakeServer {
  std::optional<std::string> answer;  // none: the request fails
  std::vector<std::string> asked;

  FetchText fetch() {
    // The lambda captures this, so the FakeServer must outlive the function it hands out. The URL
    // is recorded before the answer is chosen, which means failed requests count as asked too.
    return [this](const std::string& url) -> core::Result<std::string, std::string> {
      asked.push_back(url);
      if (!answer) return core::fail(std::string("connection refused"));
      return *answer;
    };
  }
};

TEST(UpdateCache, FreshnessRules) {
  constexpr std::uint64_t kNow = 1'000'000;
  struct Case {
    const char* name;
    std::optional<CacheEntry> cached;
    std::optional<std::string> answer;
    bool asks;
    UpdateCheck outcome;
  };
  // The limit is 86400 seconds: an age of 86399 is still fresh, and 86400 asks again. A stamp in
  // the future must count as age zero, since plain unsigned subtraction would wrap to a huge age
  // and ask. After a failure the stamp still moves to now and a known version is kept, so the next
  // check within a day is answered from the cache. Without a known version, the entry that is
  // stored does not prevent another request, as the "no version known" case shows.
  const Case cases[] = {
      {"fresh newer version announces without asking", CacheEntry{kNow - 100, "0.9.0"}, "1.0.0", false,
       {"0.9.0", {kNow - 100, "0.9.0"}}},
      {"fresh same version stays quiet", CacheEntry{kNow - 100, "0.8.0"}, "1.0.0", false,
       {std::nullopt, {kNow - 100, "0.8.0"}}},
      {"just under a day is fresh", CacheEntry{kNow - 86399, "0.9.0"}, "1.0.0", false,
       {"0.9.0", {kNow - 86399, "0.9.0"}}},
      {"a day old asks again", CacheEntry{kNow - 86400, "0.9.0"}, "1.0.0", true, {"1.0.0", {kNow, "1.0.0"}}},
      {"a future stamp counts as no time passed", CacheEntry{kNow + 500000, "0.9.0"}, "1.0.0", false,
       {"0.9.0", {kNow + 500000, "0.9.0"}}},
      {"no version known asks even when recent", CacheEntry{kNow - 1, std::nullopt}, "0.9.0", true,
       {"0.9.0", {kNow, "0.9.0"}}},
      {"no entry asks", std::nullopt, "0.8.0", true, {std::nullopt, {kNow, "0.8.0"}}},
      {"the answer is trimmed, a leading v kept", std::nullopt, " v0.9.0\n", true, {"v0.9.0", {kNow, "v0.9.0"}}},
      {"an answer that is no version is stored, never newer", std::nullopt, "<html>oops</html>\n", true,
       {std::nullopt, {kNow, "<html>oops</html>"}}},
      {"a failure keeps the old version, quietly", CacheEntry{kNow - 90000, "0.9.0"}, std::nullopt, true,
       {std::nullopt, {kNow, "0.9.0"}}},
      {"a failure without an entry stores only the time", std::nullopt, std::nullopt, true,
       {std::nullopt, {kNow, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps the list of asked URLs from carrying over.
    FakeServer server{.answer = c.answer};
    const UpdateCheck outcome = latest_version_cached("0.8.0", server.fetch(), "http://h/d", kNow, c.cached);
    EXPECT_EQ(outcome, c.outcome);
    // The path /latest/VERSION is appended to the base URL, and comparing the whole list also
    // catches a repeated request.
    EXPECT_EQ(server.asked, c.asks ? std::vector<std::string>{"http://h/d/latest/VERSION"}
                                   : std::vector<std::string>{});
  }
}

TEST(UpdateCache, CachePath) {
  const char* names[] = {"XDG_DATA_HOME", "HOME", "USERPROFILE"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // The value is copied because a later setenv may invalidate the pointer from getenv. The
    // optional keeps an unset variable apart from one set to the empty string, so that each can be
    // restored as it was.
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  // Cleared so that removing HOME further down leaves none of the three variables set.
  unsetenv("USERPROFILE");
  setenv("HOME", "/home/al", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(update_cache_path(), std::filesystem::path("/data/quorvel/update-check.json"));
  // A relative XDG_DATA_HOME is ignored, not resolved against the current folder, and the path
  // falls back to .local/share under HOME.
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(update_cache_path(), std::filesystem::path("/home/al/.local/share/quorvel/update-check.json"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(update_cache_path(), std::filesystem::path("/home/al/.local/share/quorvel/update-check.json"));
  unsetenv("HOME");
  EXPECT_EQ(update_cache_path(), std::nullopt);
  // The checks above are EXPECT, not ASSERT, so this restore is reached even when one of them
  // fails.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace quorvel::setup
