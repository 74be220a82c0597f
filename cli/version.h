// The program's version text.
#pragma once

namespace quorvel::cli {

const char* version();

}  // namespace quorvel::cli
