// Opening the judge and its on-disk answer cache.
#include "flow/open_judge.h"

#include <gtest/gtest.h>

namespace quorvel::flow {
namespace {

TEST(OpenJudge, FailsWithTheModelAccessMessage) {
  auto opened = open_judge("foundry:", std::nullopt, judge::SpecSource::User);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "foundry model must be \"foundry:<deployment>\"");
}

}  // namespace
}  // namespace quorvel::flow
