/*
 * Checks that judge_from_spec answers an empty spec and a spec naming a hosted model with an error
 * instead of a judge, the second message ending in the model string it was given.
 */
#include "judge/judge_from_spec.h"

#include <gtest/gtest.h>

namespace quorvel::judge {
namespace {

TEST(JudgeFromSpec, RefusesWithoutAModelAndWithoutABackend) {
  auto none = judge_from_spec({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "no AI model is configured — run `quorvel init` to choose one (hosted providers recommended), "
            "or pass an explicit spec such as \"anthropic:<model>\" or \"local:<hf-repo>\"");

  auto hosted = judge_from_spec({.model = "anthropic:claude", .floor = 0.7F});
  ASSERT_FALSE(hosted);
  EXPECT_EQ(hosted.error().message, "model access is not available in this build (anthropic:claude)");
}

}  // namespace
}  // namespace quorvel::judge
