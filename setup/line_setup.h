// `quorvel init` in line mode: plain questions on standard output, answers
// read line by line from standard input, then the project writers. Used for
// `init --yes` and whenever standard input or output is not a terminal.
//
//   auto code = run_init({.yes = true}, color_enabled());
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "setup/init_records.h"
#include "setup/prompts.h"

namespace quorvel::setup {

struct InitOptions {
  bool yes = false;                 // take every default without asking
  bool force = false;               // overwrite an existing .quorvel/config.json
  std::optional<std::string> ai;    // --ai SPEC
  bool acknowledge_local = false;   // accept the constraints of a local model
};

// Sets up the working directory over standard input and output. `color`
// allows bold and green. Gives 0, or the message to print as a fatal error.
core::Result<int> run_init(const InitOptions& options, bool color);

// The same over any conversation, for a given project folder and user folders.
core::Result<int> run_line_setup(Conversation& io, const std::filesystem::path& root, const InitOptions& options,
                                 const UserDirs& user_dirs, bool color);

// The default of the Qwen and the Gemma repository questions, from the
// repository part of the seeded specification.
std::string seeded_non_gemma_repo(const std::optional<std::string>& repository);
std::string seeded_gemma_repo(const std::optional<std::string>& repository);

}  // namespace quorvel::setup
