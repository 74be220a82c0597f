/*
 * Runs display_path against a table of HOME values and paths, expecting "~" in place of the home
 * folder. The environment belongs to the whole process, so ScopedHome sets HOME for one row and
 * puts the old value back before the next.
 */
#include "term/display_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel::term {
namespace {

// HOME set (or, with a null value, unset) for one scope.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    // The value is copied because the pointer from getenv may not survive the setenv or unsetenv
    // below.
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value == nullptr) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", value, 1);
    }
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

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
    // Must be a named object: a temporary would restore HOME before display_path runs.
    const ScopedHome home(c.home);
    EXPECT_EQ(display_path(c.path), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::term
