#include "setup/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel::setup {
namespace {

TEST(UpdateCheck, Gates) {
  unsetenv("QUORVEL_NO_UPDATE_CHECK");
  unsetenv("CI");
  EXPECT_TRUE(update_check_wanted(false, false, true));
  EXPECT_FALSE(update_check_wanted(true, false, true));
  EXPECT_FALSE(update_check_wanted(false, true, true));
  EXPECT_FALSE(update_check_wanted(false, false, false));

  setenv("QUORVEL_NO_UPDATE_CHECK", "", 1);  // empty does not turn it off
  EXPECT_TRUE(update_check_wanted(false, false, true));
  setenv("QUORVEL_NO_UPDATE_CHECK", "1", 1);
  EXPECT_FALSE(update_check_wanted(false, false, true));
  unsetenv("QUORVEL_NO_UPDATE_CHECK");

  setenv("CI", "", 1);  // CI counts whatever its value, even empty
  EXPECT_FALSE(update_check_wanted(false, false, true));
  unsetenv("CI");
}

}  // namespace
}  // namespace quorvel::setup
