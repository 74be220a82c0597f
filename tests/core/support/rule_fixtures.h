// Rules for engine and dispatch tests, read from rule texts held in memory
// through the real loader, so fixtures are written as users write rule files.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/package.h"
#include "core/registry.h"
#include "core/types.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// Readable failure output for finding comparisons.
inline void PrintTo(const Fix& fix, std::ostream* out) {
  *out << "fix{";
  for (const FixEdit& edit : fix.edits) {
    *out << "[" << edit.range.start << "," << edit.range.end << ")->\"" << edit.replacement << "\" ";
  }
  *out << applicability_name(fix.applicability) << "}";
}

inline void PrintTo(const EngineFinding& f, std::ostream* out) {
  *out << "{[" << f.span.start << "," << f.span.end << ") \"" << f.message << "\"";
  if (f.suggestion) *out << " suggestion \"" << *f.suggestion << "\"";
  if (f.weight) *out << " weight " << *f.weight;
  if (f.fix) {
    *out << " ";
    PrintTo(*f.fix, out);
  }
  *out << "}";
}

inline void PrintTo(const Finding& f, std::ostream* out) {
  *out << "{" << f.rule_id << " " << severity_name(f.severity) << " [" << f.span.start << "," << f.span.end
       << ") \"" << f.message << "\"";
  if (f.line != 0) *out << " at " << f.line << ":" << f.column;
  if (f.fix) {
    *out << " ";
    PrintTo(*f.fix, out);
  }
  *out << "}";
}

}  // namespace quorvel::core

namespace quorvel::core::testing {

// A package "t" of the given front matters (the loader adds the fences); the
// i-th text is named "t/{i}.md".
inline RuleRegistry rules_from(const std::vector<std::string>& front_matters, std::string package = "t") {
  std::vector<RuleSource> sources;
  for (std::size_t i = 0; i < front_matters.size(); ++i) {
    sources.push_back(RuleSource{.path = package + "/" + std::to_string(i) + ".md", .text = front_matters[i]});
  }
  auto loaded = load_package_files(package, sources);
  if (!loaded) fatal("test fixture does not load: " + display_load_error(loaded.error()));
  return std::move(loaded).value();
}

inline RuleEntry rule_from(const std::string& front_matter) { return rules_from({front_matter}).entries.at(0); }

}  // namespace quorvel::core::testing
