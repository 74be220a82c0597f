// The in-process model backend behind a "local" model specification: a model
// file from a model-hub repository, downloaded and loaded on the first chat.
//
//   auto backend = new_local_backend({.repo = std::string(kDefaultLocalRepo)});
//   auto answer = backend->chat(request);  // loads the model the first time
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "judge/chat_backend.h"
#include "judge/local_notices.h"

namespace quorvel::judge {

inline constexpr std::string_view kDefaultLocalRepo = "Qwen/Qwen2.5-1.5B-Instruct-GGUF";

// What a "local[:<repo>[#<file>]]" specification names; neither part is
// checked when it is parsed.
struct LocalModelSpec {
  std::string repo;                      // never empty: the default repository stands in
  std::optional<std::string> gguf_file;  // present, maybe empty, when the spec had a "#"
  bool operator==(const LocalModelSpec&) const = default;
};

// Builds the backend without loading or downloading anything; every failure
// shows up as a ChatError of the first chat.
std::unique_ptr<ChatBackend> new_local_backend(LocalModelSpec spec);

// The same with the loading line and download progress going to `notices`
// instead of standard error.
std::unique_ptr<ChatBackend> new_local_backend(LocalModelSpec spec, LocalBackendNotices notices);

}  // namespace quorvel::judge
