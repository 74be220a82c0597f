// The line-mode conversation over the process's standard input and output.
#pragma once

#include "setup/prompts.h"

namespace quorvel::setup {

class StdioConversation final : public Conversation {
 public:
  core::Status<> write(std::string_view text) override;
  // A secret line from a terminal is read with echo off; the terminal gets
  // its settings back however the read ends, a fatal signal included.
  core::Result<std::optional<std::string>> ask(std::string_view prompt, bool secret) override;
};

// An answer line longer than this is refused rather than read on.
inline constexpr std::size_t kMaxAnswerBytes = 65536;

}  // namespace quorvel::setup
