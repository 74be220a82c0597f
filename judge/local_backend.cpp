#include "judge/local_backend.h"

namespace quorvel::judge {

namespace {

// Stands in until the in-process runtime is built in.
class UnavailableLocalBackend final : public ChatBackend {
 public:
  explicit UnavailableLocalBackend(LocalModelSpec spec) : spec_(std::move(spec)) {}

  core::Result<nlohmann::ordered_json, ChatError> chat(const nlohmann::ordered_json&) override {
    return core::fail(ChatError{"runtime", "the local model backend is not available in this build"});
  }

 private:
  LocalModelSpec spec_;
};

}  // namespace

std::unique_ptr<ChatBackend> new_local_backend(LocalModelSpec spec) {
  return std::make_unique<UnavailableLocalBackend>(std::move(spec));
}

}  // namespace quorvel::judge
