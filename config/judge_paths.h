// What the judge needs from the user's environment before it is built: the
// credential a model specification still lacks, and the folder of the judge's
// answer cache. Both only read variables and the credentials file.
//
//   if (auto key = missing_credential("anthropic:claude")) skip_because(*key);
//   auto folder = judge_cache_dir();
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::config {

// The first credential the model needs that credential_value does not find:
// ANTHROPIC_API_KEY for "anthropic:" models, AZURE_FOUNDRY_ENDPOINT and then
// AZURE_FOUNDRY_API_KEY for "foundry:" ones; other models need none. A value
// stored empty counts as present.
std::optional<std::string> missing_credential(std::string_view model_spec);

// <base>/quorvel/judge, where the base is XDG_CACHE_HOME when it is an absolute
// path, else HOME or USERPROFILE joined with ".cache"; an empty or relative
// HOME or USERPROFILE counts as unset. Fails with "cannot locate a cache
// directory (no HOME set)" when neither is usable. Nothing
// is created or examined on disk.
core::Result<std::filesystem::path> judge_cache_dir();

}  // namespace quorvel::config
