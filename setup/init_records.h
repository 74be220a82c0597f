// The records both setup front ends (the line-mode `init` and the full-screen
// wizard) exchange with the project writers: the seed found before the
// questions, the answers, the model choice with the credentials to store, and
// what the writers created.
//
//   auto seed = load_init_seed(root, force);
//   InitAnswers answers{.ai = AiChoice{.spec = "local"}, .judge_enabled = false};
//   auto outcome = build_init_config(root, answers, seed->seed, config::credential_dirs());
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/user_folders.h"

namespace quorvel::setup {

// JSON with members kept in insertion order, as the configuration is written.
using Json = nlohmann::ordered_json;

enum class SeedSource : std::uint8_t {
  Existing,       // .quorvel/config.json holds an object; it is the seed
  Legacy,         // only quorvel.config.json holds an object; a copy is the seed
  LegacyInvalid,  // quorvel.config.json is a file but no object; the seed is empty
  Fresh,          // neither file is usable; the seed is empty
};

struct InitSeed {
  std::filesystem::path legacy_path;  // root/quorvel.config.json, whether or not it exists
  Json seed = Json::object();         // always an object
  std::optional<Json> legacy;         // quorvel.config.json when it holds an object
  bool seeded_from_legacy = false;    // source == Legacy
  SeedSource source = SeedSource::Fresh;
};

using CredentialPairs = std::vector<std::pair<std::string, std::string>>;

struct AiChoice {
  std::string spec;             // a model specification such as "local"
  CredentialPairs credentials;  // to store in the user-level file, in the order asked
  bool local_acknowledged = false;
  bool operator==(const AiChoice&) const = default;
};

struct InitAnswers {
  std::optional<AiChoice> ai;           // absent: the ai section stays as it is
  std::optional<bool> judge_enabled;    // absent: the judge section stays as it is
  std::optional<double> judge_floor;    // absent: no floor written
  std::optional<bool> markdown;         // absent: the markdown key stays as it is
  bool starter_rules = false;
  bool operator==(const InitAnswers&) const = default;
};

// The configuration folder and the home folder, when user files may be moved.
using UserDirs = std::optional<config::CredentialDirs>;

struct InitOutcome {
  // Project-relative paths with "/" separators, in creation order.
  std::vector<std::string> created;
  // Lines about stored credentials and moved user files, joined by line feeds.
  std::optional<std::string> notes;
  bool operator==(const InitOutcome&) const = default;
};

}  // namespace quorvel::setup
