#include "setup/internal/json_members.h"

#include <string>
#include <utility>
#include <vector>

namespace quorvel::setup::internal {

void swap_remove(Json& object, std::string_view key) {
  if (!object.is_object()) return;
  auto found = object.find(std::string(key));
  if (found == object.end()) return;
  const std::size_t removed = static_cast<std::size_t>(std::distance(object.begin(), found));
  const std::size_t last = object.size() - 1;
  // Rebuild the members: ordered_json erases by shifting, which keeps every
  // member's place; this layout moves the last one into the gap instead.
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), std::move(it.value()));
  if (removed != last) members[removed] = std::move(members[last]);
  members.pop_back();
  Json rebuilt = Json::object();
  for (auto& [name, value] : members) rebuilt[name] = std::move(value);
  object = std::move(rebuilt);
}

int nesting_depth(const Json& value, int limit) {
  // An explicit stack: the documents are untrusted and may nest deeply.
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > deepest) deepest = depth + 1;
    if (deepest > limit) return deepest;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace quorvel::setup::internal
