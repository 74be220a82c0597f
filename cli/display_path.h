// The reports show paths as the terminal toolkit does; the helper lives there.
#pragma once

#include "term/display_path.h"

namespace quorvel::cli {

using term::display_path;

}  // namespace quorvel::cli
