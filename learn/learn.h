// `quorvel learn`: mining a personal rule package from the user's writing. Not
// in this build yet; the command fails with a message that says so.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/outcome.h"

namespace quorvel::learn {

core::Outcome run_learn(const std::filesystem::path& path, const std::filesystem::path& out,
                  const std::optional<std::string>& model);

}  // namespace quorvel::learn
