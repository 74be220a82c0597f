// The starter rule package `init` can create under .quorvel/rules: a manifest
// named after the project folder and one example phrase rule that passes
// `quorvel rules test`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::setup {

inline constexpr std::string_view kStarterRulesDir = ".quorvel/rules";
inline constexpr std::string_view kStarterRuleName = "no-avoidance-of-doubt.md";

// The folder's name lower-cased, runs of anything but ASCII letters and digits
// turned into one "-", no "-" at either end; "project" when that leaves nothing
// or the built-in package's name: "My Project (2024)" gives "my-project-2024".
std::string starter_package_name(const std::filesystem::path& root);

std::string starter_manifest_text(std::string_view package_name);

// The example rule file, byte for byte.
std::string_view starter_rule_text();

}  // namespace quorvel::setup
