// The learned package on disk: OUT/style.yaml and one OUT/rules/{id}.md per
// surviving rule. A run replaces the files it writes, deletes the generated
// files it no longer produces (recognised by the generated-rule header) and
// never touches a file without that header.
//
//   auto written = write_learn_package(out_dir, "personal", "~/writing", kept);
//   if (!written) return fail(written.error());
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "core/result.h"
#include "learn/generated_rule.h"
#include "learn/report_out.h"

namespace quorvel::learn {

// The manifest from its template. The source label is inserted as it stands
// when the plain scalar reads back as the same text; otherwise the
// description is written double-quoted.
std::string manifest_text(std::string_view package_name, std::string_view source_label);

// Deletes every generated .md file in OUT/rules that no candidate writes
// again; the count of deleted files, or "failed to remove stale {}: {}".
core::Result<std::size_t> remove_stale_rules(const std::filesystem::path& out_dir,
                                             const std::vector<RuleCandidate>& candidates);

// Removes stale rules, then writes the manifest and each candidate's file,
// each replaced in one rename.
core::Status<> write_learn_package(const std::filesystem::path& out_dir, std::string_view package_name,
                                   std::string_view source_label, const std::vector<RuleCandidate>& candidates);

// The closing step of a run: the package of the kept rules and the lines
// that say what was written, or the no-survivors report.
core::Outcome finish_learn_package(const std::filesystem::path& out_dir, std::string_view package_name,
                                   std::string_view source_label, const std::vector<RuleCandidate>& kept,
                                   ReportOut& out);

}  // namespace quorvel::learn
