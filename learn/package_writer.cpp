/*
 * Writes the surviving rules as a package folder, with a style.yaml manifest and one Markdown file
 * per rule under rules, and clears out generated files that no longer belong. finish_learn_package
 * chooses the way: with rules to keep it calls write_learn_package, which removes stale files
 * before it writes, and with none it only removes. An error ends the work at that step, with the
 * earlier steps already done.
 */
#include "learn/package_writer.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/yaml_reader.h"
#include "learn/yaml_writer.h"

namespace quorvel::learn {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kFileMode = 0644;
// A file in the rules folder larger than this is no generated rule and stays.
constexpr std::uint64_t kMaxRuleFileBytes = 16ULL << 20;

// `description_value` goes in as it stands, so it must already be a YAML value, plain or quoted.
std::string manifest_with(std::string_view name, std::string_view description_value) {
  return fmt::format("name: {}\nversion: 0.1.0\ndescription: {}\n", name, description_value);
}

// Whether the manifest reads back with exactly this name and description.
bool reads_back(const std::string& manifest, std::string_view name, std::string_view description) {
  auto doc = core::read_yaml(manifest);
  if (!doc || !doc->has_value() || (*doc)->kind != core::YamlNodeKind::Mapping) return false;
  const auto& entries = (*doc)->entries;
  // The positions below follow the order in which manifest_with writes its three keys. A text that
  // YAML would read as a further key fails on the count.
  if (entries.size() != 3) return false;
  return entries[0].first.text == "name" && entries[0].second.kind == core::YamlNodeKind::Scalar &&
         entries[0].second.text == name && entries[2].first.text == "description" &&
         entries[2].second.kind == core::YamlNodeKind::Scalar && entries[2].second.text == description;
}

std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

}  // namespace

std::string manifest_text(std::string_view package_name, std::string_view source_label) {
  const std::string description =
      fmt::format("Personal style rules mined by `quorvel learn` from {}.", lossy_utf8(source_label));
  std::string plain = manifest_with(package_name, description);
  // The plain form is used whenever it survives a round trip. With the source "notes #1" it does
  // not: YAML starts a comment at " #", the description would end at "notes", and the quoted form
  // is taken instead.
  if (reads_back(plain, package_name, description)) return plain;
  auto quoted = yaml_double_quoted(description);
  // The description is valid UTF-8 by construction, so the emitter takes it.
  if (!quoted) core::fatal("the manifest description is valid UTF-8");
  return manifest_with(package_name, *quoted);
}

core::Result<std::size_t> remove_stale_rules(const fs::path& out_dir, const std::vector<RuleCandidate>& candidates) {
  const fs::path rules = out_dir / "rules";
  std::error_code ec;
  fs::directory_iterator it(rules, ec);
  // A folder that cannot be opened, as when no rules folder exists yet, counts as having nothing
  // to remove.
  if (ec) return std::size_t{0};
  std::set<std::string> keep;
  for (const RuleCandidate& candidate : candidates) keep.insert(candidate.id + ".md");
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    const std::string name = entry.filename().string();
    // A kept rule's file stays even if its text is outdated, since write_learn_package replaces it
    // afterwards.
    if (keep.contains(name)) continue;
    const std::size_t dot = name.rfind('.');
    // The name needs a last extension of exactly "md" with something before the dot: notes.old.md
    // goes on to the next check, while .md and notes.MD are left alone.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    auto text = core::read_file(entry, {.max_bytes = kMaxRuleFileBytes, .regular_only = true, .require_utf8 = true});
    // The generated header marks a file as one this command may delete. A rule file without it
    // stays, and so does one that cannot be read within the limits above.
    if (!text || text->find(kGeneratedHeader) == std::string::npos) continue;
    // remove returns false without setting an error code when the file is already gone, so the
    // message for that case is taken from ENOENT.
    if (!fs::remove(entry, ec) || ec) {
      const std::string why = ec ? ec.message() : std::generic_category().message(ENOENT);
      return core::fail_message(fmt::format("failed to remove stale {}: {}", display_text(entry), why));
    }
    ++removed;
  }
  return removed;
}

core::Status<> write_learn_package(const fs::path& out_dir, std::string_view package_name,
                                   std::string_view source_label, const std::vector<RuleCandidate>& candidates) {
  auto removed = remove_stale_rules(out_dir, candidates);
  if (!removed) return core::fail(removed.error());
  const fs::path rules = out_dir / "rules";
  std::error_code ec;
  // This also creates `out_dir` where needed, which the manifest write below relies on; folders
  // that already exist are no error.
  fs::create_directories(rules, ec);
  if (ec) return core::fail_message(fmt::format("failed to create {}: {}", display_text(rules), ec.message()));
  auto write = [](const fs::path& path, std::string_view bytes) -> core::Status<> {
    auto written = core::replace_file(path, bytes, {.mode = kFileMode});
    if (!written) return core::fail_message(fmt::format("failed to write {}: {}", display_text(path), written.error().message()));
    return core::Ok{};
  };
  if (auto written = write(out_dir / "style.yaml", manifest_text(package_name, source_label)); !written) {
    return written;
  }
  for (const RuleCandidate& candidate : candidates) {
    // The candidate's path already begins with rules/, so it is joined to `out_dir` and not to
    // `rules`.
    if (auto written = write(out_dir / candidate.path, candidate.text); !written) return written;
  }
  return core::Ok{};
}

core::Outcome finish_learn_package(const fs::path& out_dir, std::string_view package_name,
                                   std::string_view source_label, const std::vector<RuleCandidate>& kept,
                                   ReportOut& out) {
  const std::string shown = display_text(out_dir);
  if (kept.empty()) {
    // With nothing kept, each generated rule file found in the folder is stale. An existing
    // style.yaml is not touched, and no folder is created.
    auto removed = remove_stale_rules(out_dir, kept);
    if (!removed) return core::fail(removed.error());
    if (*removed > 0) {
      auto line = out.line(fmt::format("Removed {} stale generated rule{} from {}.", *removed, plural(*removed), shown));
      if (!line) return core::fail(line.error());
    }
    auto line = out.line(
        "No rules survived; nothing written. A larger corpus (or a stronger model via `quorvel init`) mines more.");
    if (!line) return core::fail(line.error());
    return 0;
  }
  if (auto written = write_learn_package(out_dir, package_name, source_label, kept); !written) {
    return core::fail(written.error());
  }
  // Reached only after all files were written, so the report does not announce a package that
  // failed halfway.
  for (const std::string& text :
       {fmt::format("Wrote {} (style.yaml + {} rule{})", shown, kept.size(), plural(kept.size())),
        std::string("Next:"), fmt::format("  quorvel rules test {}   check the generated rules", shown),
        fmt::format("  add {} to ruleDirs in .quorvel/config.json to lint with them", quoted_literal(shown))}) {
    if (auto line = out.line(text); !line) return core::fail(line.error());
  }
  return 0;
}

}  // namespace quorvel::learn
