/*
 * Checks that a path under the home directory is shortened to start with "~", and that others stay
 * as given. Each row sets HOME, calls display_path and compares the result; /home/alice is kept
 * although it begins with the letters of /home/al.
 */
#include "cli/display_path.h"

#include <gtest/gtest.h>

#include "cli/support/golden.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel::cli {
namespace {

using testing::ScopedEnv;

TEST(DisplayPath, ComparesWholeComponentsOfHome) {
  struct Case {
    const char* home;  // nullptr: unset
    const char* path;
    const char* expected;
  } cases[] = {
      {"/home/al", "/home/al/x.md", "~/x.md"},
      {"/home/al", "/home/al", "~"},
      {"/home/al", "/home/alice/x.md", "/home/alice/x.md"},
      {"/home/al/", "/home/al/x.md", "~/x.md"},
      {"/home/al", "memo.md", "memo.md"},
      {"/home/al", "stdin", "stdin"},
      {"", "/home/al/x.md", "/home/al/x.md"},
      {nullptr, "/home/al/x.md", "/home/al/x.md"},
      {"/", "/etc/x", "/etc/x"},
      {"/home/\xff", "/home/\xff/x", "/home/\xff/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + c.path);
    // The object has a name so that it lives until the end of the loop body, past the call that
    // depends on HOME.
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(display_path(c.path), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::cli
