#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel::core {

void fatal(std::string_view message) {
  std::fprintf(stderr, "quorvel: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace quorvel::core
