// Rule packages: a folder on disk (`style.yaml` beside a `rules` folder), rule
// texts handed over in memory, or a tree of files in memory such as the
// built-in package. All of them go through the same reader and validation and
// are assembled into a RulePackage whose ids carry the package name.
//
//   auto package = load_package_dir("my-rules");
//   if (!package) return fail(package.error());
//   add_package(registry, std::move(*package));
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/builtin_files.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/rule_def.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// A rule text in memory and the path text that names it.
struct RuleSource {
  std::string path;
  std::string text;
};

// Builds each rule, refusing a second rule with the same qualified id
// (DuplicateId naming the earlier source first).
Result<RulePackage, RuleLoadError> assemble_package(std::string_view name,
                                                    std::vector<std::pair<std::string, RuleDef>> defs);

// Loads a package folder: its manifest, then every "*.md" directly inside its
// `rules` folder, in byte order of the file names.
Result<RulePackage, RuleLoadError> load_package_dir(const std::filesystem::path& folder);

// Loads rule texts held in memory as package `name`. A text whose first line is
// no fence line is taken as front matter alone and wrapped in fences.
Result<RulePackage, RuleLoadError> load_package_files(std::string_view name, const std::vector<RuleSource>& sources);

// Loads a package laid out as files in memory ("style.yaml", "rules/x.md"),
// the way load_package_dir reads a folder; `prefix` goes before each relative
// path in error values and source paths ("builtin/").
Result<RulePackage, RuleLoadError> load_package_tree(std::string_view prefix, std::span<const EmbeddedFile> files);

// Whether a file name has the extension "md" exactly: the part after its last
// dot, where a name whose only dot comes first (".md") has none.
bool has_md_extension(std::string_view file_name);

}  // namespace quorvel::core
