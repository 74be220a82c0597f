// The manifest of a rule package, its `style.yaml`: the package name that
// prefixes every rule id, a free-text version and a description.
//
//   auto manifest = parse_package_manifest("pkg/style.yaml", text);
//   if (manifest) use(manifest->name);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

struct PackageManifest {
  std::string name;
  std::string version;
  std::optional<std::string> description;
  bool operator==(const PackageManifest&) const = default;
};

// Reads the manifest's mapping (unknown and repeated keys refused, reader errors
// mapped as for rule files), then checks the name.
Result<PackageManifest, RuleLoadError> parse_package_manifest(std::string_view path, std::string_view text);

// A name fails when it is blank or holds "/", White_Space or a control character.
Status<RuleLoadError> validate_package_name(std::string_view path, std::string_view name);

}  // namespace quorvel::core
