#include "core/types.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::core {
namespace {

TEST(SharedText, IsOnePointerAndAnOptionalOneIsTwo) {
  EXPECT_EQ(sizeof(SharedText), sizeof(void*));
  EXPECT_EQ(sizeof(std::optional<SharedText>), 2 * sizeof(void*));
}

TEST(SharedText, CopiesShareOneTextAndOutliveTheOriginal) {
  std::string source = "the trimmed line";
  SharedText copy;
  {
    const SharedText original(source);
    source.assign("changed");  // the text is its own, not a view of the string
    copy = original;
    EXPECT_EQ(copy.view().data(), original.view().data());
    const SharedText again = copy;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(again.view().data(), original.view().data());
  }
  EXPECT_EQ(copy, "the trimmed line");

  SharedText moved = std::move(copy);
  EXPECT_EQ(moved.view(), "the trimmed line");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
  moved = moved;              // NOLINT(misc-redundant-expression): self-assignment keeps the text
  EXPECT_EQ(moved, "the trimmed line");
  moved = SharedText("other");
  EXPECT_EQ(moved.str(), "other");
}

TEST(SharedText, DefaultAndEmptyAreTheSameEmptyText) {
  const SharedText none;
  const SharedText empty_string(std::string{});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(empty_string.empty());
  EXPECT_EQ(none, empty_string);
  EXPECT_EQ(none.view(), "");
  EXPECT_EQ(none.str(), "");
  EXPECT_FALSE(SharedText("x").empty());
  // Text with a NUL in it keeps its whole length.
  const SharedText with_nul(std::string_view("a\0b", 3));
  EXPECT_EQ(with_nul.view().size(), 3u);
  EXPECT_FALSE(with_nul.empty());
}

TEST(SharedText, ComparesAndPrintsAsItsText) {
  const SharedText a("apple");
  const SharedText b("banana");
  EXPECT_EQ(a, SharedText(std::string("apple")));  // equal text, another block
  EXPECT_NE(a, b);
  EXPECT_LT(a, b);
  EXPECT_GT(b, a);
  EXPECT_LT(SharedText(), a);
  EXPECT_EQ(a, std::string_view("apple"));
  EXPECT_EQ(a, std::string("apple"));
  EXPECT_EQ(a, "apple");
  EXPECT_NE(a, "apples");
  std::ostringstream out;
  out << a << '|' << SharedText() << '|' << b;
  EXPECT_EQ(out.str(), "apple||banana");
  const std::string_view view = b;
  EXPECT_EQ(view, "banana");
}

TEST(SharedText, CopiesMadeAndDroppedOnManyThreadsLeaveTheTextWhole) {
  // Run under the sanitizers: a count that is not atomic frees the text while
  // a copy still reads it, or never frees it. The last copy goes on whichever
  // thread ends last.
  SharedText shared(std::string(64, 'q'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([shared] {
      std::vector<SharedText> held;
      for (int i = 0; i < 2000; ++i) {
        held.push_back(shared);
        if (held.size() > 16) held.erase(held.begin(), held.begin() + 8);
      }
      EXPECT_EQ(held.back().view(), std::string(64, 'q'));
    });
  }
  shared = SharedText();
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(shared.empty());
}

}  // namespace
}  // namespace quorvel::core
