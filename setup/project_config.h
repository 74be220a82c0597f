// The project writers both setup front ends end in: the guard and seed loader
// run before the first question, and the one call that turns the answers into
// .quorvel/config.json, the user-level credentials and the starter package.
// Nothing here prints; the front ends show what comes back.
//
//   auto seed = load_init_seed(root, force);
//   if (!seed) return fail(seed.error());
//   ... ask ...
//   auto outcome = build_init_config(root, answers, seed->seed, user_dirs);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/result.h"
#include "setup/init_records.h"

namespace quorvel::setup {

// Fails with "{path} already exists; rerun with --force to overwrite" when
// anything (a folder too) is at .quorvel/config.json and `force` is false, or
// with the read error of either configuration file. Writes nothing.
core::Result<InitSeed> load_init_seed(const std::filesystem::path& root, bool force);

// One configuration file as a JSON object: none when it is no regular file,
// not JSON, or JSON but no object; "failed to read {path}: {why}" otherwise.
core::Result<std::optional<Json>> read_config_json(const std::filesystem::path& path);

// The configuration text the answers give when merged into `seed`: two-space
// JSON with members in insertion order and a final line feed.
std::string init_config_text(const InitAnswers& answers, const Json& seed);

// Writes .quorvel/config.json, the starter package when asked, then the
// credentials, then moves user files from the configuration folder into the
// home folder. Nothing is rolled back on a failure.
core::Result<InitOutcome> build_init_config(const std::filesystem::path& root, const InitAnswers& answers,
                                            const Json& seed, const UserDirs& user_dirs);

// "failed to remove {path}: {why}"
std::string remove_error_text(const std::filesystem::path& path, const std::error_code& error);

}  // namespace quorvel::setup
