/*
 * Builds a RulePackage from a folder on disk, from texts held in memory, from embedded files or
 * from definitions already parsed. The first three pass each text through read_package_rule, which
 * yields the definition, the rule and its engine as one entry; the last builds those parts itself.
 * All four finish in assemble_entries, which refuses duplicate ids and indexes the rules. The
 * folder and the embedded tree take the package name from the manifest, so it is parsed before any
 * rule; the other two are given the name. The first error ends a load, and no partial package is
 * returned.
 */
#include "core/package.h"

#include <algorithm>
#include <unordered_map>

#include "core/engines/builders.h"
#include "core/engines/engine_table.h"
#include "core/package_manifest.h"
#include "core/rule.h"
#include "core/rule_file.h"
#include "core/rule_text.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace fs = std::filesystem;

namespace {

// Refuses a second rule with the same qualified id, naming the earlier source first.
Result<RulePackage, RuleLoadError> assemble_entries(std::vector<RuleEntry> entries) {
  RulePackage package;
  package.entries.reserve(entries.size());
  // Maps a rule id to its position in `package.entries`.
  std::unordered_map<std::string, std::size_t> seen;
  for (RuleEntry& entry : entries) {
    if (auto found = seen.find(entry.rule.id); found != seen.end()) {
      return fail(RuleLoadError::duplicate_id(entry.rule.id, package.entries[found->second].rule.source_path,
                                              entry.rule.source_path));
    }
    // Must run before the push: the size is then the position this entry is about to take (0 for
    // the first), and the id has not been moved away yet.
    seen.emplace(entry.rule.id, package.entries.size());
    package.entries.push_back(std::move(entry));
  }
  // Runs after the loop so that it covers the complete list of entries.
  index_rules(package);
  return package;
}

// The engine's copy of the rule carries no source path; the entry's own rule keeps it for the
// duplicate report.
Rule engine_rule_of(const Rule& rule) {
  Rule engine_rule = rule;
  engine_rule.source_path.clear();
  return engine_rule;
}

// A rule text read as a rule of package `name`. Building the engine is the last
// of a rule's checks, so the engine that checks it here is the one the registry
// keeps: every pattern compiles once.
Result<RuleEntry, RuleLoadError> read_package_rule(std::string_view name, std::string source, std::string_view text) {
  auto def = parse_rule_file_unbuilt(source, text);
  if (!def) return fail(std::move(def).error());
  // The rule and the engine both read `def`, so it is moved into the entry only at the end.
  Rule rule = build_rule(name, *def, source);
  auto engine = build_engine_of_kind(*parse_engine_kind(def->engine), engine_rule_of(rule), *def, source);
  if (!engine) return fail(std::move(engine).error());
  return RuleEntry{std::move(*def), std::move(rule), BuiltEngine{std::shared_ptr<const RuleEngine>(std::move(*engine))}};
}

}  // namespace

// Engine building hands back no error on this path, so a duplicate id is the only failure
// reported.
Result<RulePackage, RuleLoadError> assemble_package(std::string_view name,
                                                    std::vector<std::pair<std::string, RuleDef>> defs) {
  std::vector<RuleEntry> entries;
  entries.reserve(defs.size());
  for (auto& [source, def] : defs) {
    Rule rule = build_rule(name, def, source);
    std::shared_ptr<const RuleEngine> engine = build_rule_engine(def.engine, engine_rule_of(rule), def, source);
    entries.push_back(RuleEntry{std::move(def), std::move(rule), BuiltEngine{std::move(engine)}});
  }
  return assemble_entries(std::move(entries));
}

bool has_md_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // The last dot decides: `a.b.md` passes, `a.md.txt` and `a.MD` do not. The test for 0 refuses a
  // bare `.md`, and for `a.` the substring is empty rather than out of range.
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "md";
}

Result<RulePackage, RuleLoadError> load_package_dir(const fs::path& folder) {
  const fs::path manifest_path = folder / "style.yaml";
  auto manifest_text = read_utf8_file(manifest_path, manifest_path.string());
  if (!manifest_text) return fail(std::move(manifest_text).error());
  auto manifest = parse_package_manifest(manifest_path.string(), *manifest_text);
  if (!manifest) return fail(std::move(manifest).error());

  std::vector<fs::path> files;
  const fs::path rules = folder / "rules";
  std::error_code ec;
  // A package without a rules folder loads with no rules; the error-code form returns false
  // instead of throwing.
  if (fs::is_directory(rules, ec)) {
    fs::directory_iterator it(rules, ec);
    // Failing to open the folder is an error, unlike trouble further along the listing.
    if (ec) return fail(RuleLoadError::io(rules.string(), ec.message()));
    // An entry the listing cannot read ends it quietly, as an unreadable entry is skipped.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Only the name is looked at, and subfolders are not entered.
      if (has_md_extension(it->path().filename().string())) files.push_back(it->path());
    }
  }
  // Byte order of the names, whatever order the system lists them in.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

  std::vector<RuleEntry> entries;
  entries.reserve(files.size());
  // Files are read in sorted order, so among several bad ones the first by name is the one
  // reported.
  for (const fs::path& file : files) {
    std::string display = file.string();
    auto text = read_utf8_file(file, display);
    if (!text) return fail(std::move(text).error());
    auto entry = read_package_rule(manifest->name, std::move(display), *text);
    if (!entry) return fail(std::move(entry).error());
    entries.push_back(std::move(*entry));
  }
  return assemble_entries(std::move(entries));
}

Result<RulePackage, RuleLoadError> load_package_files(std::string_view name, const std::vector<RuleSource>& sources) {
  // The name comes from the caller instead of a manifest, and is checked before any source is
  // read.
  if (auto status = validate_package_name("style.yaml", name); !status) return fail(std::move(status).error());
  std::vector<RuleEntry> entries;
  entries.reserve(sources.size());
  for (const RuleSource& source : sources) {
    // The one fence test of the parser decides, so a text is never wrapped when
    // the parser would have read its fences, nor left bare when it would not.
    const bool fenced = is_valid_utf8(source.text) && starts_with_fence(source.text);
    // A bare text `x` becomes three lines: a fence, `x` and a fence. The joined string is a
    // temporary that lives until the call has returned, long enough for the view passed to it.
    auto entry = fenced ? read_package_rule(name, source.path, source.text)
                        : read_package_rule(name, source.path, "---\n" + source.text + "\n---\n");
    if (!entry) return fail(std::move(entry).error());
    entries.push_back(std::move(*entry));
  }
  return assemble_entries(std::move(entries));
}

Result<RulePackage, RuleLoadError> load_package_tree(std::string_view prefix, std::span<const EmbeddedFile> files) {
  // The prefix is joined as it stands, so it has to bring its own slash: `p/` gives
  // `p/style.yaml`.
  const std::string manifest_path = std::string(prefix) + "style.yaml";
  const auto manifest_file =
      std::find_if(files.begin(), files.end(), [](const EmbeddedFile& f) { return f.path == "style.yaml"; });
  if (manifest_file == files.end()) return fail(RuleLoadError::io(manifest_path, "embedded file not found"));
  if (!is_valid_utf8(manifest_file->bytes)) return fail(RuleLoadError::yaml(manifest_path, "file is not valid UTF-8"));
  auto manifest = parse_package_manifest(manifest_path, manifest_file->bytes);
  if (!manifest) return fail(std::move(manifest).error());

  std::vector<const EmbeddedFile*> rules;
  for (const EmbeddedFile& file : files) {
    const std::string_view path = file.path;
    if (!path.starts_with("rules/")) continue;
    // 6 is the length of `rules/`. `rules/a.md` leaves `a.md`, while `rules/x/a.md` leaves
    // `x/a.md` and is dropped for its slash, matching the folder loader.
    const std::string_view name = path.substr(6);
    if (name.find('/') == std::string_view::npos && has_md_extension(name)) rules.push_back(&file);
  }
  // These paths all start with `rules/`, so sorting them whole gives the folder loader's order by
  // name.
  std::sort(rules.begin(), rules.end(), [](const EmbeddedFile* a, const EmbeddedFile* b) { return a->path < b->path; });

  std::vector<RuleEntry> entries;
  entries.reserve(rules.size());
  for (const EmbeddedFile* file : rules) {
    std::string path = std::string(prefix) + std::string(file->path);
    // Embedded bytes do not pass through read_utf8_file, so they are checked here, before `path`
    // is moved away.
    if (!is_valid_utf8(file->bytes)) return fail(RuleLoadError::yaml(path, "file is not valid UTF-8"));
    auto entry = read_package_rule(manifest->name, std::move(path), file->bytes);
    if (!entry) return fail(std::move(entry).error());
    entries.push_back(std::move(*entry));
  }
  return assemble_entries(std::move(entries));
}

}  // namespace quorvel::core
