// The regular-expression engine of every rule pattern and every fixed pattern
// of the core: PCRE2 (8-bit) set up to behave as the rule format promises.
// Unicode-aware \w \d \s \b, case-sensitive unless "(?i)", ^ and $ at the ends
// of the subject unless "(?m)", leftmost-first alternation, a nesting limit of
// 250 and a compiled-size limit of 10 MiB. Matches are iterated left to right
// without overlap; an empty match right after the previous match is skipped.
//
//   auto re = Regex::compile("(?i)\\bhereby\\b");
//   if (!re) report(re.error().message);
//   re->for_each_match(text, [&](const Match& m) { ... return true; });
//
// Matching is bounded: a pattern that backtracks without end returns
// MatchStatus::LimitExceeded instead of hanging.
//
// The iterating searches look at their subject once: an all-ASCII subject is
// searched with the pattern compiled without Unicode classes, which finds the
// same matches about twice as fast. (Its count of backtracking steps can
// differ, so a pattern at the very edge of the match limit may hit it on one
// kind of subject and not the other.) Patterns are JIT-compiled at their first
// search. On ASCII subjects, a pattern that opens with word characters and
// white space up to a required punctuation mark ("\w+,\s+...") is searched
// only in the runs of those characters that end at the mark.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/result.h"

namespace quorvel::core {

struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Match&) const = default;
};

// Capture groups of one match; group 0 is the whole match.
struct Captures {
  std::vector<std::optional<Match>> groups;
  const std::optional<Match>& group(std::size_t index) const { return groups.at(index); }
};

// What a caller knows of a subject: all ASCII, not all ASCII, or nothing.
enum class SubjectKind : std::uint8_t { Unknown, Ascii, NotAscii };

enum class MatchStatus : std::uint8_t {
  Ok,
  LimitExceeded,  // the match or backtracking limit was hit; the search stopped
  BudgetSpent,    // the lint's time for patterns ran out; the search did not run
};

struct RegexError {
  std::string message;  // the engine's description of what is wrong
  std::size_t offset = 0;  // byte offset in the pattern where it went wrong
  bool operator==(const RegexError&) const = default;
};

// The regex work of one lint, so that no set of patterns can stall it. While
// a budget is in scope on a thread, a pattern that hit a limit there is not run
// again (its searches report LimitExceeded at once), and once the thread has
// spent the allowance of processor time every search reports BudgetSpent
// without running. Processor time, not wall time, so a loaded machine does not
// change a lint's findings. An inner budget stands in for the outer one until
// it ends.
//
//   MatchBudget budget(match_allowance_for(text.size()));
//   ... run the engines ...
//   if (budget.spent()) warn(...);
class MatchBudget {
 public:
  explicit MatchBudget(std::chrono::nanoseconds allowance);
  MatchBudget(const MatchBudget&) = delete;
  MatchBudget& operator=(const MatchBudget&) = delete;
  ~MatchBudget();

  // Whether the time ran out, so later searches were skipped.
  bool spent() const { return spent_; }

 private:
  friend struct MatchBudgetAccess;
  bool deadline_passed();

  std::chrono::nanoseconds deadline_;  // on the thread's processor clock
  // The thread's processor time when last read, and the wall clock then: a
  // thread's processor time never grows faster than the wall clock, so the
  // (system call) processor clock is read only once the wall clock says the
  // deadline may have passed.
  std::chrono::nanoseconds processor_read_;
  std::chrono::steady_clock::time_point wall_read_;
  std::uint32_t searches_until_check_ = 0;
  std::unordered_set<const void*> stopped_;  // the patterns that hit a limit
  bool spent_ = false;
  MatchBudget* outer_ = nullptr;
};

// Five seconds and five more per megabyte: far above what the built-in rules
// need on any document, so only runaway patterns reach it.
std::chrono::nanoseconds match_allowance_for(std::size_t text_bytes);

inline constexpr std::size_t kRegexSizeLimit = 10485760;
inline constexpr std::uint32_t kRegexNestLimit = 250;

// `pattern` as PCRE2 is given it: the inline flag "u" dropped from every flag
// group, since Unicode mode is always on. Other engines that must agree with
// these patterns compile this form too.
std::string engine_form(std::string_view pattern);

class Regex {
 public:
  // Compiles `pattern` as written. The one compile function of the program: rule
  // validation and the engines both use it, so a validated pattern always builds.
  static Result<Regex, RegexError> compile(std::string_view pattern);

  // Compiles a fixed expression of the core; failure is a broken invariant that
  // ends the process with `name` as the message.
  static Regex compile_fixed(std::string_view pattern, std::string_view name);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const { return pattern_; }
  std::size_t capture_count() const;
  // Index of a named group, if the pattern has one by that name.
  std::optional<std::size_t> group_index(std::string_view name) const;

  // First match starting at or after `from`. An exceeded limit counts as no match
  // and is reported through `status` when given.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0,
                            MatchStatus* status = nullptr) const;
  bool is_match(std::string_view subject, MatchStatus* status = nullptr) const {
    return find(subject, 0, status).has_value();
  }
  std::optional<Captures> captures(std::string_view subject, std::size_t from = 0,
                                   MatchStatus* status = nullptr) const;

  // Calls `visit` for every match, left to right, without overlap, until it
  // returns false. The subject may be a slice: lookbehind sees nothing before it.
  // `kind` spares a look at the subject when the caller knows it.
  MatchStatus for_each_match(std::string_view subject, const std::function<bool(const Match&)>& visit,
                             SubjectKind kind = SubjectKind::Unknown) const;
  MatchStatus for_each_captures(std::string_view subject, const std::function<bool(const Captures&)>& visit,
                                SubjectKind kind = SubjectKind::Unknown) const;

 // Defined in regex.cpp; public only so the matching helpers there can reach it.
  struct Impl;

 private:
  explicit Regex(std::unique_ptr<Impl> impl, std::string pattern);
  std::unique_ptr<Impl> impl_;
  std::string pattern_;
};

}  // namespace quorvel::core
