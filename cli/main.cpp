// Temporary driver until the command line lands: lints nothing yet, but proves
// the build and the set-up commands.
#include <cstdio>

int main(int argc, char** argv) {
  std::fputs("quorvel 0.8.0\n", stdout);
  return 0;
}
