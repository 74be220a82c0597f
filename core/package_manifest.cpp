/*
 * Turns the text of a package manifest into a PackageManifest, or into the first error met.
 * parse_package_manifest checks the encoding, has the YAML read into a node tree, lets
 * read_manifest pick the fields out of it and checks the name last. The two YAML steps fail with a
 * YamlError, which is combined with the path into the RuleLoadError that callers get.
 */
#include "core/package_manifest.h"

#include <array>
#include <vector>

#include "core/quoted_text.h"
#include "core/unicode.h"
#include "core/validate.h"
#include "core/yaml_reader.h"
#include "core/yaml_value.h"

namespace quorvel::core {

namespace {

// A name's position here is its field number in read_manifest, where it indexes `seen` and selects
// the member to fill, so a new or moved name needs changes there too.
constexpr std::array<std::string_view, 3> kManifestFields = {"name", "version", "description"};

Result<PackageManifest, YamlError> read_manifest(const std::optional<YamlNode>& document) {
  PackageManifest manifest;
  bool seen[3] = {false, false, false};
  std::optional<YamlMark> mark;
  if (document) {
    const YamlNode& root = *document;
    mark = root.mark;
    // An empty plain scalar passes the type check and ends as a missing "name"; a quoted empty
    // string is refused as the wrong type.
    const bool empty = root.kind == YamlNodeKind::Scalar && root.style == ScalarStyle::Plain && root.text.empty();
    if (root.kind != YamlNodeKind::Mapping && !empty) return fail(invalid_type(root, "struct PackageManifest", ""));
    for (const auto& [key, value] : root.entries) {
      auto name = read_field_name(key, "");
      if (!name) return fail(name.error());
      std::size_t field = 0;
      while (field < kManifestFields.size() && kManifestFields[field] != *name) ++field;
      if (field == kManifestFields.size()) {
        const std::vector<std::string_view> names(kManifestFields.begin(), kManifestFields.end());
        return fail(unknown_field(*name, one_of_fields(names), key, ""));
      }
      // Tested before the value is read, so a second "version" is reported as a duplicate even if
      // its value is also bad.
      if (seen[field]) return fail(duplicate_field(*name, key, ""));
      seen[field] = true;
      const std::string path(kManifestFields[field]);
      if (field == 2) {
        auto text = read_optional_text(value, path);
        if (!text) return fail(text.error());
        manifest.description = std::move(*text);
        continue;
      }
      auto text = read_text(value, path);
      if (!text) return fail(text.error());
      (field == 0 ? manifest.name : manifest.version) = std::move(*text);
    }
  }
  // With both required fields absent, only "name" is reported; `mark` stays unset when there is no
  // document.
  if (!seen[0]) return fail(missing_field("name", mark, ""));
  if (!seen[1]) return fail(missing_field("version", mark, ""));
  return manifest;
}

}  // namespace

Result<PackageManifest, RuleLoadError> parse_package_manifest(std::string_view path, std::string_view text) {
  if (!is_valid_utf8(text)) return fail(RuleLoadError::yaml(std::string(path), "file is not valid UTF-8"));
  auto document = read_yaml(text);
  if (!document) return fail(yaml_error_to_load_error(path, document.error()));
  auto manifest = read_manifest(*document);
  if (!manifest) return fail(yaml_error_to_load_error(path, manifest.error()));
  if (auto status = validate_package_name(path, manifest->name); !status) return fail(std::move(status).error());
  return std::move(*manifest);
}

Status<RuleLoadError> validate_package_name(std::string_view path, std::string_view name) {
  if (is_valid_bare_name(name)) return Ok{};
  return fail(RuleLoadError::invalid(
      std::string(path), "name",
      quote_text(name) + " is not a valid package name — use a bare name like core (no slashes or spaces)"));
}

}  // namespace quorvel::core
