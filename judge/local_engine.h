// The in-process inference engine behind the local backend: llama.cpp, whose
// header no other file sees. A model is loaded once (a GGUF file is memory-mapped;
// a converted model is built in memory) and then answers chats with greedy
// decoding, so the same model and messages give the same reply.
//
//   auto model = load_gguf_model("/cache/…/model.gguf");
//   if (!model) return fail(model.error());
//   auto reply = (*model)->chat({{"user", "Hello"}}, 1024);
//   use(reply->content, reply->finish_reason);  // "stop" or "length"
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvel::judge {

// One chat message; the role goes to the model's chat template as written.
struct LocalMessage {
  std::string role;
  std::string content;
  bool operator==(const LocalMessage&) const = default;
};

struct LocalReply {
  std::string content;        // valid UTF-8: bytes the model got wrong become U+FFFD
  std::string finish_reason;  // "stop" at an end-of-generation token, "length" at the cap
  bool operator==(const LocalReply&) const = default;
};

class LocalModel {
 public:
  virtual ~LocalModel() = default;
  // Sets up the engine's working state for chats (its first context); a model
  // that cannot start fails here rather than in its first chat.
  virtual core::Result<core::Ok, std::string> start() = 0;
  // Formats the messages with the model's own chat template, then generates at
  // most `max_tokens` tokens. Fails with the reason when the prompt does not fit
  // the model's context or the engine stops.
  virtual core::Result<LocalReply, std::string> chat(const std::vector<LocalMessage>& messages,
                                                     int max_tokens) = 0;
  // The size of the weights in memory: a 4-bit model takes about an eighth of
  // its 32-bit size.
  virtual std::uint64_t weight_bytes() const = 0;
};

// Loads a GGUF file with mmap. The error is the engine's reason.
core::Result<std::unique_ptr<LocalModel>, std::string> load_gguf_model(const std::filesystem::path& path);

}  // namespace quorvel::judge
