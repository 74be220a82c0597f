#include "learn/learn.h"

namespace quorvel::learn {

core::Outcome run_learn(const std::filesystem::path& path, const std::filesystem::path& out,
                  const std::optional<std::string>& model) {
  return core::fail_message("`quorvel learn` is not available in this build");
}

}  // namespace quorvel::learn
