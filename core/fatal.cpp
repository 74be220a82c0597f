#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel::core {

void fatal(std::string_view message) {
  // Written by length: a message may hold a NUL byte.
  std::fputs("quorvel: ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace quorvel::core
