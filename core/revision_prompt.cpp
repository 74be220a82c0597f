/*
 * Assembles the brief as one growing string: a head with the constraints, one section per violated
 * rule, and a tail that repeats the task. build_revise_prompt groups the findings first, then
 * calls the three helpers in that order. The target's kind picks the wording of head and tail and
 * decides whether its text is embedded as the document or quoted as a path; the sections are built
 * the same way for both.
 */
#include "core/revision_prompt.h"

#include <map>
#include <utility>

#include <fmt/format.h>

namespace quorvel::core {

namespace {

void append_head(std::string& out, const ReviseTarget& target) {
  if (target.kind == ReviseTarget::Kind::Inline) {
    out += "Revise the document that follows. It was flagged by quorvel, a linter for legal and "
           "general prose. Apply the fixes described below and return the corrected document.\n";
  } else {
    out += fmt::format(
        "Revise the document at `{}`. It was flagged by quorvel, a linter for legal and general "
        "prose. Read the file, apply the fixes described below, and write the corrected document "
        "back to the same path.\n",
        target.text);
  }
  out +=
      "\nHard constraints:\n"
      "- Preserve the document's meaning and legal precision exactly.\n"
      "- Change only the text a finding covers. Leave every other character byte-for-byte "
      "identical, including whitespace, capitalization, and punctuation.\n"
      "- Do not introduce new stylistic problems while fixing the listed ones.\n";
  // The last constraint depends on the kind: an inline reply is the document itself, so extra
  // words would end up in it, while edits to a file can shift the lines the findings cite.
  out += target.kind == ReviseTarget::Kind::Inline
             ? "- Return only the revised document text. Do not add commentary, explanations, or "
               "code fences.\n"
             : "- Line numbers in the findings refer to the file as it exists now, before any "
               "edits.\n";
  out +=
      "\nEach section names a violated rule, explains it, gives before/after examples, then lists "
      "the findings to fix.\n";
}

void append_section(std::string& out, const std::string& rule_id,
                    const std::vector<const Finding*>& findings, const RuleRegistry& registry) {
  out += fmt::format("\n## {}\n", rule_id);
  // A rule id the registry does not hold still gets its heading and findings, only without
  // description, rationale and examples.
  if (const RuleEntry* entry = find_entry(registry, rule_id)) {
    const Rule& rule = entry->rule;
    out += rule.description + "\n";
    if (rule.rationale) out += *rule.rationale + "\n";
    for (const auto& example : rule.examples) {
      out += fmt::format("Before: {}\nAfter: {}\n", example.bad, example.good);
    }
  }
  out += "Findings:\n";
  for (const Finding* finding : findings) {
    out += fmt::format("- line {}: \"{}\"", finding->line, finding->excerpt.view());
    if (finding->suggestion) out += fmt::format(" (suggestion: {})", *finding->suggestion);
    out += '\n';
  }
}

void append_tail(std::string& out, const ReviseTarget& target, const std::string& path_or_text) {
  if (target.kind == ReviseTarget::Kind::Inline) {
    out += "\n---\nDocument to revise:\n\n";
    out += path_or_text;
    // The closing dashes must start on their own line, so a missing final newline is added.
    // empty() is tested first because back() on an empty string is undefined.
    if (path_or_text.empty() || path_or_text.back() != '\n') out += '\n';
    out += "---\n\n";
    out += "Return only the revised document text, with every listed finding fixed and nothing "
           "else changed.\n";
  } else {
    out += fmt::format(
        "\nEdit `{}` in place, fixing every listed finding and changing nothing else.\n",
        path_or_text);
  }
}

}  // namespace

std::optional<std::string> build_revise_prompt(const ReviseTarget& target,
                                               const std::vector<Finding>& findings,
                                               const RuleRegistry& registry) {
  if (findings.empty()) return std::nullopt;
  // Rule ids in order of first appearance, each with its findings in order.
  std::vector<std::pair<std::string, std::vector<const Finding*>>> sections;
  // Holds positions rather than pointers, because sections may move its elements as it grows.
  std::map<std::string, std::size_t, std::less<>> section_of;
  for (const auto& finding : findings) {
    // sections.size() is the index the push_back below will fill; for a known id the stored index
    // stays. Findings of rules a, b, a put the first and third in section 0 and the second in
    // section 1.
    auto [it, added] = section_of.try_emplace(finding.rule_id.str(), sections.size());
    if (added) sections.push_back({finding.rule_id.str(), {}});
    sections[it->second].second.push_back(&finding);
  }
  std::string out;
  append_head(out, target);
  for (const auto& [id, members] : sections) append_section(out, id, members, registry);
  append_tail(out, target, target.text);
  return out;
}

}  // namespace quorvel::core
