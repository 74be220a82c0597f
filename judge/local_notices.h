// What the local backend tells the user while it loads a model: the loading line
// and, for a download, its progress. The backend is built with the standard
// error writers below; tests hand in their own.
//
//   auto backend = new_local_backend(spec, {.line = [&](std::string_view l) { lines.emplace_back(l); }});
#pragma once

#include <functional>
#include <string_view>

#include "judge/hub_client.h"

namespace quorvel::judge {

struct LocalBackendNotices {
  std::function<void(std::string_view line)> line;  // one line, without its line feed
  HubProgressCallback progress;
};

// The loading line on standard error; download progress (bytes, rate) redrawn
// on one standard error line, only when that is a terminal.
LocalBackendNotices standard_error_notices();

}  // namespace quorvel::judge
