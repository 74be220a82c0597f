/*
 * Resolves rule references over a flat list of entries and keeps the bare-name index in step with
 * it. Merging a package checks ids first, then moves the entries in and rebuilds the index, which
 * find_rule consults only after an exact id has failed. Lookups by full id scan the list linearly.
 */
#include "core/registry.h"

#include <unordered_map>

namespace quorvel::core {

std::string_view bare_name_of(std::string_view id) {
  const std::size_t slash = id.rfind('/');
  return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

void index_rules(RuleRegistry& registry) {
  std::unordered_map<std::string_view, std::size_t> counts;
  // The keys are views into the entries' ids, so the entries must stay put while counts is in use.
  for (const RuleEntry& entry : registry.entries) ++counts[bare_name_of(entry.rule.id)];
  std::map<std::string, std::string> names;
  for (const RuleEntry& entry : registry.entries) {
    const std::string_view bare = bare_name_of(entry.rule.id);
    // With "a/x", "b/x" and "b/y", x counts two and is left out, so only y resolves bare.
    if (counts[bare] == 1) names.emplace(std::string(bare), entry.rule.id);
  }
  registry.bare_names = std::move(names);
  registry.prefilter.cache = std::make_shared<PrefilterCache>();
}

Status<RuleLoadError> add_package(RuleRegistry& registry, RulePackage package) {
  std::unordered_map<std::string_view, const RuleEntry*> ids;
  for (const RuleEntry& entry : registry.entries) ids.emplace(entry.rule.id, &entry);
  for (const RuleEntry& entry : package.entries) {
    if (auto found = ids.find(entry.rule.id); found != ids.end()) {
      return fail(RuleLoadError::duplicate_id(entry.rule.id, found->second->rule.source_path, entry.rule.source_path));
    }
  }
  // Growing the vector can move its entries, so the pointers in ids, and those find_entry or
  // registry_rules returned earlier, must not be used afterwards.
  registry.entries.reserve(registry.entries.size() + package.entries.size());
  for (RuleEntry& entry : package.entries) registry.entries.push_back(std::move(entry));
  // A full rebuild, since a new entry can make a bare name ambiguous that was unique before.
  index_rules(registry);
  return Ok{};
}

const RuleEntry* find_entry(const RuleRegistry& registry, std::string_view id) {
  for (const RuleEntry& entry : registry.entries) {
    if (entry.rule.id == id) return &entry;
  }
  return nullptr;
}

std::optional<std::string> find_rule(const RuleRegistry& registry, std::string_view reference) {
  if (const RuleEntry* entry = find_entry(registry, reference)) return entry->rule.id;
  if (auto found = registry.bare_names.find(std::string(reference)); found != registry.bare_names.end()) {
    return found->second;
  }
  return std::nullopt;
}

std::vector<const Rule*> registry_rules(const RuleRegistry& registry) {
  std::vector<const Rule*> rules;
  rules.reserve(registry.entries.size());
  for (const RuleEntry& entry : registry.entries) rules.push_back(&entry.rule);
  return rules;
}

}  // namespace quorvel::core
