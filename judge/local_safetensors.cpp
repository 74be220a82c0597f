#include "judge/local_safetensors.h"

namespace quorvel::judge {

core::Result<std::unique_ptr<LocalModel>, std::string> load_safetensors_model(const HubClient&, std::string_view,
                                                                              const HubProgressCallback&) {
  return core::fail(std::string("safetensors repositories are not supported in this build"));
}

}  // namespace quorvel::judge
