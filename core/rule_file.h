// Reading one rule file: the text is split at its fences, the front matter read
// as a RuleDef, the body merged into it, and the result validated. The outcome
// is a definition every engine can build, or exactly one RuleLoadError.
//
//   auto def = load_rule_file("rules/no-hedging.md");
//   if (!def) return fail(def.error());
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/rule_def.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// Reads and validates one rule text; `path` only names it in errors. No file access.
Result<RuleDef, RuleLoadError> parse_rule_file(std::string_view path, std::string_view text);

// The same up to the engine's own checks, which are a build of the engine: for
// a loader that builds it right after and keeps it, so no pattern compiles twice.
Result<RuleDef, RuleLoadError> parse_rule_file_unbuilt(std::string_view path, std::string_view text);

// Reads the file as UTF-8 and parses it under the display text of `path`.
Result<RuleDef, RuleLoadError> load_rule_file(const std::filesystem::path& path);

// The whole file as UTF-8 text. A folder, a read failure or bytes that are not
// UTF-8 give Io with `display` and the system's text.
Result<std::string, RuleLoadError> read_utf8_file(const std::filesystem::path& path, const std::string& display);

}  // namespace quorvel::core
