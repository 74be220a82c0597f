// The one way a broken internal invariant ends the process: "quorvel: {message}"
// goes to standard error and the process exits with code 101. Ordinary input
// never reaches it; failures that input can cause are Result errors.
#pragma once

#include <string_view>

namespace quorvel::core {

[[noreturn]] void fatal(std::string_view message);

}  // namespace quorvel::core
