// The two `rules` commands the dispatcher runs: the listing of every loaded
// rule (`quorvel rules`, `quorvel rules --json`) and the test run of rule
// files' own examples (`quorvel rules test FILE_OR_DIR`). Both print their
// output themselves and hand back an exit code or a failure message.
//
//   if (rules.command) return run_rules_test(test.path, test.judge, test.offline);
//   return run_rules_listing(cli);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/outcome.h"

namespace quorvel::cli {

// Lists the rules a lint in the working folder would load, with the
// configuration found from there and every --rule-dir folder of `cli`; as JSON
// when the `rules` command carries --json. Exit code 0.
Outcome run_rules_listing(const Cli& cli);

// Runs the examples of the rule file, or of every rule file in the folder, at
// `path`. `judge` is absent without --judge and empty for a bare --judge.
// Exit code 1 when an example failed, else 0.
Outcome run_rules_test(const std::filesystem::path& path, const std::optional<std::string>& judge,
                       bool offline);

}  // namespace quorvel::cli
