// `quorvel rules test`: every rule file's own examples run as a test suite.
// Each rule is loaded on its own into a package of that rule alone, held in
// memory, so every finding of an example lint is the rule's own. Bad examples
// must draw a finding and good ones none; an inferential rule's flag and pass
// examples go to the judge, or are skipped without one. One line per example
// on standard output, then the totals.
//
//   RulesTestIo io{.style = report_style()};
//   Outcome outcome = test_rules("my-package", std::nullopt, false, cwd, io);
//   // "core/no-semicolons\n  pass bad[0]\n  pass good[0]\n\nrules test: 2 passed, 0 failed, 0 skipped\n"
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/outcome.h"
#include "cli/style.h"
#include "core/result.h"
#include "flow/open_judge.h"

namespace quorvel::cli {

struct ExamplePass {
  bool operator==(const ExamplePass&) const = default;
};
struct ExampleFail {
  std::string detail;
  bool operator==(const ExampleFail&) const = default;
};
struct ExampleSkip {
  std::string reason;
  bool operator==(const ExampleSkip&) const = default;
};

using ExampleOutcome = std::variant<ExamplePass, ExampleFail, ExampleSkip>;

struct TestTally {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  bool operator==(const TestTally&) const = default;
};

// The outcome lines of one run and where they go.
struct TestReport {
  std::FILE* out = stdout;
  ReportStyle style;  // colour on the status words and rule ids; escapes on a terminal
  TestTally tally;
  int write_error = 0;  // errno of the first write that failed, 0 while none has
};

// Without a detail: counted as passed, "  pass {label}". With one: counted as
// failed, "  FAIL {label} — {detail}".
void print_example_verdict(TestReport& report, std::string_view label, std::optional<std::string_view> detail);

// Counted as skipped, "  skip {label} ({reason})".
void print_skipped_example(TestReport& report, std::string_view label, std::string_view reason);

void report_example_outcome(TestReport& report, std::string_view label, const ExampleOutcome& outcome);

// True when the text after the last dot of the file name is exactly "md"; a
// name whose only dot is its first character has no extension.
bool is_rule_file_path(const std::filesystem::path& path);

// Advances `listing` past the next entry that is_rule_file_path accepts and
// returns that entry's path; none at the end. An entry the listing cannot read
// ends it.
std::optional<std::filesystem::path> first_rule_file_entry(std::filesystem::directory_iterator& listing);

using flow::OpenedJudge;
using JudgeOpener = std::function<core::Result<OpenedJudge>(std::string_view model, std::optional<float> floor,
                                                             judge::SpecSource source)>;

// Where a run writes, and how it opens a judge.
struct RulesTestIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  ReportStyle style;
  JudgeOpener judge_opener = flow::open_judge;
};

// The command with the configuration found from `cwd`. Errors before the first
// rule (configuration, path, folder listing, judge model) are the failure;
// errors of one rule count as its failed "load" example.
Outcome test_rules(const std::filesystem::path& path, const std::optional<std::string>& judge, bool offline,
                   const std::filesystem::path& cwd, const RulesTestIo& io);

}  // namespace quorvel::cli
