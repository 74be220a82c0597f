// The rule registry: every validated rule of every loaded package, in load
// order, with unique qualified ids, and the one place where a rule reference a
// user wrote (a full id, or a bare name that no two packages share) is resolved.
// One package on its own is held in the same record.
//
//   RuleRegistry registry = load_builtin_package();
//   if (auto added = add_package(registry, std::move(*package)); !added) report(added.error());
//   find_rule(registry, "no-hedging");  // "core/no-hedging", while unambiguous
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/prefilter.h"
#include "core/result.h"
#include "core/rule.h"
#include "core/rule_def.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// The engine a rule's definition built when its package was assembled, which
// every lint's engine of the rule shares (compiled patterns above all). Made
// from the definition alone, so it takes no part in comparing entries.
struct BuiltEngine {
  std::shared_ptr<const RuleEngine> engine;  // null for an entry made by hand
  bool operator==(const BuiltEngine&) const { return true; }
};

// A rule as loaded: the definition (body merged) that engines are built from,
// beside the rule they carry and the engine built from it.
struct RuleEntry {
  RuleDef def;
  Rule rule;
  BuiltEngine built = {};
  bool operator==(const RuleEntry&) const = default;
};

// The prefilter the registry's lints share; built from its rules on first use.
// Takes no part in comparing registries.
struct RegistryPrefilter {
  std::shared_ptr<PrefilterCache> cache = std::make_shared<PrefilterCache>();
  bool enabled = true;  // off: every pattern searches every block
  bool operator==(const RegistryPrefilter&) const { return true; }
};

struct RuleRegistry {
  std::vector<RuleEntry> entries;  // packages in the order added, each in its load order
  // Bare name to qualified id, for the bare names that occur exactly once.
  std::map<std::string, std::string> bare_names;
  RegistryPrefilter prefilter;
  bool operator==(const RuleRegistry&) const = default;
};

// One package's rules with their own bare-name index.
using RulePackage = RuleRegistry;

// The part of a qualified id after its last "/", or the whole id.
std::string_view bare_name_of(std::string_view id);

// Rebuilds `bare_names` from `entries`, and starts a new prefilter for them.
void index_rules(RuleRegistry& registry);

// Appends the package's rules, or refuses it whole with DuplicateId (the
// registry's rule named first) and leaves the registry as it was.
Status<RuleLoadError> add_package(RuleRegistry& registry, RulePackage package);

// The qualified id that `reference` names: an exact id, else a unique bare name.
// No case folding, trimming or prefix matching.
std::optional<std::string> find_rule(const RuleRegistry& registry, std::string_view reference);

// The entry of a qualified id, if there is one.
const RuleEntry* find_entry(const RuleRegistry& registry, std::string_view id);

// Every rule, in entry order.
std::vector<const Rule*> registry_rules(const RuleRegistry& registry);

}  // namespace quorvel::core
