/*
 * Chooses a repository's model file by name alone: the listing is filtered to usable GGUF names,
 * then searched for the preferred quantisations.
 */
#include "judge/local_model_files.h"

#include <vector>

#include "judge/hub_names.h"

namespace quorvel::judge {

namespace {

// Changes only A to Z, so the result does not depend on the locale and other bytes pass through.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool is_model_gguf_file(std::string_view name) {
  const std::string lower = lower_ascii(name);
  return lower.ends_with(".gguf") && lower.find("mmproj") == std::string::npos;
}

core::Result<std::string, ChatError> pick_gguf_file(const HubClient& hub, std::string_view repo) {
  auto listing = hub.list_files(repo);
  if (!listing) {
    return core::fail(ChatError{"runtime", "failed to list HF repo " + std::string(repo) + ": " + listing.error()});
  }
  // Pointers into `listing`, which must stay alive and unchanged until a name is copied out.
  std::vector<const std::string*> kept;
  for (const auto& name : *listing) {
    if (is_model_gguf_file(name) && is_valid_repo_file(name)) kept.push_back(&name);
  }
  if (kept.empty()) return core::fail(ChatError{"validation", "no .gguf file found in HF repo " + std::string(repo)});
  // Tags are the outer loop, so preference beats listing order: with "m-q8_0.gguf" listed before
  // "m-Q4_K_M.gguf", the second is returned.
  for (std::string_view tag : {"q4_k_m", "q5_k_m", "q4_0", "q5_0", "q8_0"}) {
    for (const std::string* name : kept) {
      if (lower_ascii(*name).find(tag) != std::string::npos) return *name;
    }
  }
  return *kept.front();
}

ChatError hub_init_error(std::string_view message) {
  return {"runtime", "failed to initialize the model-hub client: " + std::string(message)};
}

}  // namespace quorvel::judge
