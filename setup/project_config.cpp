/*
 * Reads earlier configuration into a seed and turns the answers into files. load_init_seed refuses
 * to go on over an existing configuration unless forced, then picks the seed: the current file
 * first, the legacy one second. build_init_config merges the answers into that seed through
 * init_config_text and writes the result, and after it the optional starter package, credentials
 * and moved user files. Paths and notes gathered on the way go back in an InitOutcome for the
 * caller to show.
 */
#include "setup/project_config.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "config/credentials.h"
#include "core/file_io.h"
#include "setup/internal/json_members.h"
#include "setup/starter_package.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;

// A configuration file is a few hundred bytes; these bounds only stop a hostile
// file from costing more than its read.
constexpr std::size_t kMaxConfigBytes = std::size_t{4} << 20;
// nesting_depth gets this as its limit, and a value at exactly 256 levels still passes.
constexpr int kMaxConfigDepth = 256;

// Looks at the entry itself without following links, so a dangling symbolic link counts as
// something there and is not written over.
bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Follows links, unlike anything_at: a link to a regular file is a file here, while a folder or a
// dangling link is not.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process; keep the two calls adjacent.
unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

fs::path config_path_of(const fs::path& root) { return root / ".quorvel" / "config.json"; }

// Starts from the section already there, so members that setup does not know survive. A former
// "ai" that is not an object is dropped and replaced.
Json merged_ai_section(const Json& base, const AiChoice& choice) {
  auto former = base.find("ai");
  Json ai = former != base.end() && former->is_object() ? *former : Json::object();
  ai["model"] = choice.spec;
  if (choice.local_acknowledged) ai["localAcknowledged"] = true;
  return ai;
}

// Keeps the string entries in order, drops the others and appends the starter folder unless it is
// listed. ["a", 3] becomes "a" plus the starter folder, and a second run adds nothing.
Json merged_rule_dirs(const Json& base) {
  Json dirs = Json::array();
  auto former = base.find("ruleDirs");
  if (former != base.end() && former->is_array()) {
    for (const Json& entry : *former) {
      if (entry.is_string()) dirs.push_back(entry);
    }
  }
  bool listed = false;
  // get_ref demands a string, which the filter above guarantees for the entries of `dirs`.
  for (const Json& entry : dirs) listed = listed || entry.get_ref<const std::string&>() == kStarterRulesDir;
  if (!listed) dirs.push_back(std::string(kStarterRulesDir));
  return dirs;
}

core::Status<> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::fail_message(fmt::format("failed to create {}: {}", folder.string(), ec.message()));
  return core::Ok{};
}

core::Status<> write_file(const fs::path& path, std::string_view text) {
  // A file already there keeps its mode; a new one gets what a plain create
  // would give it under the umask.
  core::ReplaceOptions options;
  // With a umask of 022, a new file gets 0666 & ~022 = 0644.
  if (!is_file(path)) options.mode = 0666U & ~current_umask();
  auto written = core::replace_file(path, text, options);
  if (!written) {
    return core::fail_message(fmt::format("failed to write {}: {}", path.string(), written.error().message()));
  }
  return core::Ok{};
}

// Writes the starter files that are not there yet; an existing one, whatever
// it is, stays untouched and is not listed.
core::Status<> write_starter_package(const fs::path& root, std::vector<std::string>& created) {
  const fs::path package = root / kStarterRulesDir;
  // Creating the inner folder creates the package folder as well, so one call serves both files
  // below.
  if (auto made = create_folder(package / "rules"); !made) return made;
  const fs::path manifest = package / "style.yaml";
  if (!anything_at(manifest)) {
    if (auto written = write_file(manifest, starter_manifest_text(starter_package_name(root))); !written) {
      return written;
    }
    // Listed only after the write succeeded, as a path relative to the project.
    created.push_back(fmt::format("{}/style.yaml", kStarterRulesDir));
  }
  const fs::path rule = package / "rules" / kStarterRuleName;
  if (!anything_at(rule)) {
    if (auto written = write_file(rule, starter_rule_text()); !written) return written;
    created.push_back(fmt::format("{}/rules/{}", kStarterRulesDir, kStarterRuleName));
  }
  return core::Ok{};
}

core::Result<std::optional<std::string>> store_credentials(const CredentialPairs& pairs) {
  // Without pairs the credential store is not touched and there is no note.
  if (pairs.empty()) return std::optional<std::string>();
  auto saved = config::save_credentials(pairs);
  if (!saved) return core::fail(saved.error());
  std::string names;
  // The note shows variable names and leaves the values out: two pairs read
  // "AZURE_FOUNDRY_ENDPOINT, AZURE_FOUNDRY_API_KEY".
  for (const auto& [name, value] : pairs) names += (names.empty() ? "" : ", ") + name;
  std::string note = fmt::format("Stored {} in {} (outside your project, owner-only permissions).", names,
                                 saved->path.string());
  if (saved->moved_from) note += fmt::format("\nMoved your existing credentials here from {}.", saved->moved_from->string());
  return std::optional<std::string>(std::move(note));
}

// Reports only the moves that took place. A name for which nothing comes back is passed over
// without an error, so this step cannot fail the setup.
std::vector<std::string> move_user_files(const UserDirs& user_dirs) {
  std::vector<std::string> lines;
  if (!user_dirs) return lines;
  for (std::string_view name : {"credentials", "config.json"}) {
    if (auto moved = config::move_user_file(user_dirs->config_dir, user_dirs->home_dir, name)) {
      lines.push_back(fmt::format("Moved {} to {}.", moved->from.string(), moved->to.string()));
    }
  }
  return lines;
}

}  // namespace

core::Result<std::optional<Json>> read_config_json(const fs::path& path) {
  if (!is_file(path)) return std::optional<Json>();
  auto text = core::read_file(path, {.max_bytes = kMaxConfigBytes, .require_utf8 = true});
  if (!text) return core::fail_message(fmt::format("failed to read {}: {}", path.string(), core::to_string(text.error())));
  // With exceptions off, a syntax error yields a discarded value instead of a throw, and the next
  // line turns it into "none".
  Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::optional<Json>();
  // Later steps copy and dump the value, and dumping recurses once per level. A value of 257
  // levels is an error, not "none", so the run stops instead of starting fresh.
  if (internal::nesting_depth(value, kMaxConfigDepth) > kMaxConfigDepth) {
    return core::fail_message(
        fmt::format("failed to read {}: JSON nested deeper than {} levels", path.string(), kMaxConfigDepth));
  }
  return std::optional<Json>(std::move(value));
}

core::Result<InitSeed> load_init_seed(const fs::path& root, bool force) {
  const fs::path config_path = config_path_of(root);
  // Checked before either file is read. With `force` the existing file is still read below, so
  // overwriting keeps its settings as the seed.
  if (!force && anything_at(config_path)) {
    return core::fail_message(
        fmt::format("{} already exists; rerun with --force to overwrite", config_path.string()));
  }
  InitSeed seed{.legacy_path = root / "quorvel.config.json"};
  auto existing = read_config_json(config_path);
  if (!existing) return core::fail(existing.error());
  auto legacy = read_config_json(seed.legacy_path);
  if (!legacy) return core::fail(legacy.error());
  if (*existing) {
    seed.seed = std::move(**existing);
    seed.source = SeedSource::Existing;
  } else if (*legacy) {
    // Copied rather than moved, because `legacy` itself is handed over at the end for the caller
    // to decide about the old file.
    seed.seed = **legacy;
    seed.source = SeedSource::Legacy;
    seed.seeded_from_legacy = true;
  } else {
    // Neither file gave an object. A legacy file that is nevertheless present must have been
    // unusable, which the caller reports differently from a fresh start.
    seed.source = is_file(seed.legacy_path) ? SeedSource::LegacyInvalid : SeedSource::Fresh;
  }
  seed.legacy = std::move(*legacy);
  return seed;
}

// An unset answer leaves the seed's member as it is. Replaced members keep their position and new
// ones go to the end.
std::string init_config_text(const InitAnswers& answers, const Json& seed) {
  Json base = seed.is_object() ? seed : Json::object();
  if (answers.ai) base["ai"] = merged_ai_section(base, *answers.ai);
  if (answers.judge_enabled) {
    // Built from nothing, unlike the "ai" section: members of the former judge section, an old
    // floor included, do not carry over.
    Json judge = Json::object();
    judge["enabled"] = *answers.judge_enabled;
    if (answers.judge_floor) judge["floor"] = *answers.judge_floor;
    base["judge"] = std::move(judge);
  }
  if (answers.markdown == true) base["markdown"] = true;
  // Three states: true writes the member, false removes it, since absence already means off, and
  // unset keeps what the seed had.
  if (answers.markdown == false) internal::swap_remove(base, "markdown");
  if (answers.starter_rules) base["ruleDirs"] = merged_rule_dirs(base);
  // The replace handler swaps invalid UTF-8, which a typed answer may contain, for the replacement
  // character; the default handler would throw.
  return base.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

core::Result<InitOutcome> build_init_config(const fs::path& root, const InitAnswers& answers, const Json& seed,
                                            const UserDirs& user_dirs) {
  // The text is complete before the first write. The configuration goes out first, so if a later
  // step fails it stays, and the next run needs --force.
  const std::string text = init_config_text(answers, seed);
  if (auto made = create_folder(root / ".quorvel"); !made) return core::fail(made.error());
  if (auto written = write_file(config_path_of(root), text); !written) return core::fail(written.error());
  InitOutcome outcome{.created = {".quorvel/config.json"}};
  if (answers.starter_rules) {
    if (auto written = write_starter_package(root, outcome.created); !written) return core::fail(written.error());
  }
  std::vector<std::string> notes;
  if (answers.ai) {
    auto stored = store_credentials(answers.ai->credentials);
    if (!stored) return core::fail(stored.error());
    if (*stored) notes.push_back(std::move(**stored));
  }
  for (std::string& line : move_user_files(user_dirs)) notes.push_back(std::move(line));
  // Left unset when there is nothing to tell, so the caller prints no empty line.
  if (!notes.empty()) outcome.notes = fmt::format("{}", fmt::join(notes, "\n"));
  return outcome;
}

std::string remove_error_text(const fs::path& path, const std::error_code& error) {
  return fmt::format("failed to remove {}: {}", path.string(), error.message());
}

}  // namespace quorvel::setup
