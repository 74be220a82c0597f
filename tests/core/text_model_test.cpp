#include "core/text_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::core {
namespace {

struct SeenSentence {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool citation = false;
  std::vector<Token> tokens;
  bool operator==(const SeenSentence&) const = default;
};

struct SeenBlock {
  BlockKind kind = BlockKind::Paragraph;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<SeenSentence> sentences;
  bool operator==(const SeenBlock&) const = default;
};

std::vector<SeenBlock> seen(const TextModel& model) {
  std::vector<SeenBlock> out;
  for (const Block& block : model.blocks()) {
    SeenBlock b{block.kind, block.start, block.end, {}};
    for (const Sentence& s : block.sentences) {
      b.sentences.push_back({s.start, s.end, s.starts_with_citation, {s.tokens.begin(), s.tokens.end()}});
    }
    out.push_back(std::move(b));
  }
  return out;
}

constexpr auto W = TokenKind::Word;
constexpr auto O = TokenKind::Other;

// Each block sees only its own sentences and each sentence its own tokens, with
// empty ranges where a block or sentence has none: the store keeps only the end
// of each range, so the first and the empty ones are where it could go wrong.
TEST(TextModel, BlocksAndSentencesSeeTheirOwnRanges) {
  TextModel model(40);
  model.add_block(BlockKind::Heading, 0, 5);
  model.add_sentence(0, 5, false);
  model.add_token({0, 5, W});
  model.add_block(BlockKind::Code, 7, 12);
  model.add_block(BlockKind::Paragraph, 14, 30);
  model.add_sentence(14, 20, true);
  model.add_token({14, 19, W});
  model.add_token({19, 20, O});
  model.add_sentence(21, 22, false);  // a sentence without tokens
  model.add_sentence(23, 30, false);
  model.add_token({23, 30, W});
  model.add_block(BlockKind::Paragraph, 32, 32);  // a block without sentences, last

  EXPECT_EQ(seen(model), (std::vector<SeenBlock>{
                             {BlockKind::Heading, 0, 5, {{0, 5, false, {{0, 5, W}}}}},
                             {BlockKind::Code, 7, 12, {}},
                             {BlockKind::Paragraph,
                              14,
                              30,
                              {{14, 20, true, {{14, 19, W}, {19, 20, O}}}, {21, 22, false, {}}, {23, 30, false, {{23, 30, W}}}}},
                             {BlockKind::Paragraph, 32, 32, {}},
                         }));
  EXPECT_EQ(model.sentence_count(), 4u);
  EXPECT_EQ(model.tokens().size(), 4u);
  EXPECT_EQ(model.sentence(3).start, 23u);
  EXPECT_EQ(model.block(2).sentences.back().end, 30u);
  std::vector<std::uint32_t> starts;
  for (const Sentence& s : model.sentences()) starts.push_back(s.start);
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 14, 21, 23}));
}

TEST(TextModel, AnEmptyModelHasNoBlocks) {
  const TextModel model;
  EXPECT_TRUE(model.blocks().empty());
  EXPECT_TRUE(model.sentences().empty());
  EXPECT_TRUE(model.tokens().empty());
}

// Views point into the arrays, so a model that grows far past its first guess
// still hands out the right ranges.
TEST(TextModel, RangesSurviveGrowth) {
  TextModel model(10);  // a guess far below what arrives
  for (std::uint32_t i = 0; i < 5000; ++i) {
    model.add_block(BlockKind::Paragraph, 3 * i, 3 * i + 1);
    model.add_sentence(3 * i, 3 * i + 1, i % 2 == 0);
    model.add_token({3 * i, 3 * i + 1, W});
  }
  std::uint32_t i = 0;
  for (const Block& block : model.blocks()) {
    ASSERT_EQ(block.sentences.size(), 1u);
    const Sentence s = block.sentences.front();
    ASSERT_EQ(s.start, 3 * i);
    ASSERT_EQ(s.starts_with_citation, i % 2 == 0);
    ASSERT_EQ(s.tokens.size(), 1u);
    ASSERT_EQ(s.tokens[0].start, 3 * i);
    ++i;
  }
  EXPECT_EQ(i, 5000u);
}

TEST(TextModelDeathTest, RefusesWhatBreaksItsOrder) {
  EXPECT_EXIT(TextModel().add_sentence(0, 1, false), testing::ExitedWithCode(101), "outside a text block");
  EXPECT_EXIT(
      {
        TextModel model;
        model.add_block(BlockKind::Code, 0, 4);
        model.add_sentence(0, 4, false);
      },
      testing::ExitedWithCode(101), "outside a text block");
  EXPECT_EXIT(
      {
        TextModel model;
        model.add_block(BlockKind::Paragraph, 5, 9);
        model.add_block(BlockKind::Paragraph, 0, 4);
      },
      testing::ExitedWithCode(101), "out of order");
  EXPECT_EXIT(
      {
        TextModel model;
        model.add_block(BlockKind::Paragraph, 0, 9);
        model.add_sentence(0, 4, false);
        model.add_token({3, 6, W});
      },
      testing::ExitedWithCode(101), "outside a sentence");
}

// Offsets are 32-bit: one past them ends the process rather than wrapping.
TEST(TextModelDeathTest, RefusesAnOffsetPastWhatItHolds) {
  EXPECT_EXIT(TextModel().add_block(BlockKind::Paragraph, 0, kMaxModelTextBytes + 1), testing::ExitedWithCode(101),
              "past the 4294967295 bytes the text model holds");
}

}  // namespace
}  // namespace quorvel::core
