// Member edits on insertion-ordered JSON objects, as the configuration writer
// needs them.
#pragma once

#include <string_view>

#include "setup/init_records.h"

namespace quorvel::setup::internal {

// Removes `key` by moving the object's last member into its place, so the
// others keep their order except that last one. Nothing when `key` is absent.
void swap_remove(Json& object, std::string_view key);

// Deepest nesting of arrays and objects; a scalar is 0. Stops counting past
// `limit`, so a hostile document costs no more than its size.
int nesting_depth(const Json& value, int limit);

}  // namespace quorvel::setup::internal
