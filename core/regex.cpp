#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.h"

#include <pcre2.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/fatal.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

// Bounds that stop catastrophic backtracking: the interpreter's match and depth
// limits, and the JIT's stack.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

struct MatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  std::uint32_t data_pairs = 0;

  MatchContext() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (context == nullptr || jit_stack == nullptr) fatal("PCRE2 match context allocates");
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~MatchContext() {
    if (data != nullptr) pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  pcre2_match_data* data_for(std::uint32_t pairs) {
    if (data == nullptr || data_pairs < pairs) {
      if (data != nullptr) pcre2_match_data_free(data);
      data_pairs = std::max<std::uint32_t>(pairs, 16);
      data = pcre2_match_data_create(data_pairs, nullptr);
      if (data == nullptr) fatal("PCRE2 match data allocates");
    }
    return data;
  }
};

// Match state is per thread, so compiled patterns can be shared between threads.
MatchContext& thread_match_context() {
  thread_local MatchContext context;
  return context;
}

}  // namespace

std::chrono::nanoseconds thread_processor_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The budget in scope on this thread, if any.
struct MatchBudgetAccess {
  // The clocks are looked at once every so many searches; a search is itself
  // bounded by the match limit.
  static constexpr std::uint32_t kSearchesPerCheck = 64;

  static MatchBudget*& current() {
    thread_local MatchBudget* budget = nullptr;
    return budget;
  }
  // Ok when a search of `pattern` may run, else what to report instead.
  static MatchStatus admits(const void* pattern) {
    MatchBudget* budget = current();
    if (budget == nullptr) return MatchStatus::Ok;
    if (budget->spent_) return MatchStatus::BudgetSpent;
    if (budget->stopped_.contains(pattern)) return MatchStatus::LimitExceeded;
    if (budget->searches_until_check_-- == 0) {
      budget->searches_until_check_ = kSearchesPerCheck;
      if (budget->deadline_passed()) {
        budget->spent_ = true;
        return MatchStatus::BudgetSpent;
      }
    }
    return MatchStatus::Ok;
  }
  static void stop(const void* pattern) {
    if (MatchBudget* budget = current()) budget->stopped_.insert(pattern);
  }
};

MatchBudget::MatchBudget(std::chrono::nanoseconds allowance)
    : processor_read_(thread_processor_time()),
      wall_read_(std::chrono::steady_clock::now()),
      outer_(MatchBudgetAccess::current()) {
  deadline_ = processor_read_ + allowance;
  MatchBudgetAccess::current() = this;
}

bool MatchBudget::deadline_passed() {
  const auto wall = std::chrono::steady_clock::now();
  if (processor_read_ + (wall - wall_read_) < deadline_) return false;
  processor_read_ = thread_processor_time();
  wall_read_ = wall;
  return processor_read_ > deadline_;
}

MatchBudget::~MatchBudget() { MatchBudgetAccess::current() = outer_; }

std::chrono::nanoseconds match_allowance_for(std::size_t text_bytes) {
  constexpr auto kFloor = std::chrono::seconds(5);
  constexpr auto kPerMegabyte = std::chrono::seconds(5);
  return kFloor + kPerMegabyte * static_cast<std::int64_t>(text_bytes / 1'000'000);
}

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return fmt::format("error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Rule patterns use the inline flag "u" (Unicode mode), which PCRE2 does not
// know; Unicode mode is always on here, so the flag is dropped from every
// "(?flags)" and "(?flags:" group. Nothing else of the pattern is touched.
std::string drop_unicode_flag(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern[++i];
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
      std::size_t j = i + 2;
      while (j < pattern.size() && (std::isalpha(static_cast<unsigned char>(pattern[j])) ||
                                    pattern[j] == '-')) {
        ++j;
      }
      if (j > i + 2 && j < pattern.size() && (pattern[j] == ')' || pattern[j] == ':')) {
        std::string flags;
        for (std::size_t k = i + 2; k < j; ++k) {
          if (pattern[k] != 'u') flags += pattern[k];
        }
        if (flags.empty() || flags == "-") {
          // "(?u)" vanishes; "(?u:" becomes a plain non-capturing group.
          if (pattern[j] == ')') {
            i = j;
            continue;
          }
          out += "(?:";
        } else {
          out += "(?" + flags + pattern[j];
        }
        i = j;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string engine_form(std::string_view pattern) { return drop_unicode_flag(pattern); }

// Where the matches of a pattern can start, when it opens with word
// characters and white space up to a required punctuation mark: with
// "\b\w+(?:\s+\w+){0,3},..." a match starts only in a run of word characters
// and white space that ends at a comma. Read by start_window().
struct StartWindow {
  char mark = 0;       // the punctuation mark every match holds after its opening
  bool word = false;   // the opening may hold word characters
  bool space = false;  // and white space
};

// A compiled pattern in two forms. `code` is the pattern as the rule format
// defines it (Unicode classes); `ascii_code` is the same pattern compiled
// without PCRE2_UCP. On a subject that is all ASCII the two match exactly the
// same texts: \w \d \s \b agree on every ASCII character, and
// case-insensitive matching uses Unicode case folding in UTF mode either way
// (POSIX classes do not always agree; see wants_ascii_form). PCRE2 tests the
// ASCII form's classes from byte tables rather than character properties,
// which runs about twice as fast.
//
// Both are JIT-compiled at their first search, so a pattern that never runs
// costs no machine code; std::call_once makes that safe between threads.
struct Regex::Impl {
  pcre2_code* code = nullptr;
  std::uint32_t capture_count = 0;
  std::string engine_pattern;  // what `code` was compiled from
  std::optional<StartWindow> window;  // used on ASCII subjects
  bool jit = false;
  std::once_flag jit_once;
  pcre2_code* ascii_code = nullptr;  // none until first needed, or when it did not compile
  bool ascii_jit = false;
  std::once_flag ascii_once;
  ~Impl() {
    if (ascii_code != nullptr) pcre2_code_free(ascii_code);
    if (code != nullptr) pcre2_code_free(code);
  }
};

Regex::Regex(std::unique_ptr<Impl> impl, std::string pattern)
    : impl_(std::move(impl)), pattern_(std::move(pattern)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

namespace {

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX |
                                          PCRE2_NEVER_BACKSLASH_C | PCRE2_NO_UTF_CHECK;

pcre2_code* compile_code(std::string_view engine_pattern, std::uint32_t options, int& error_code,
                         PCRE2_SIZE& error_offset) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) fatal("PCRE2 compile context allocates");
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_set_parens_nest_limit(context, kRegexNestLimit);
  pcre2_set_compile_extra_options(context, 0);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(engine_pattern.data()), engine_pattern.size(),
                                   options, &error_code, &error_offset, context);
  pcre2_compile_context_free(context);
  return code;
}

// Whether a form compiled without PCRE2_UCP is worth having for ASCII
// subjects: the pattern holds a class escape or a word boundary, which that
// form tests from byte tables. A doubled backslash only makes the answer yes
// where no would do. Patterns with a POSIX class keep the Unicode form: under
// PCRE2_UCP "(?i)[[:upper:]]" matches upper-case letters only, without it any
// letter.
bool wants_ascii_form(std::string_view engine_pattern) {
  if (engine_pattern.find("[:") != std::string_view::npos) return false;
  for (std::size_t i = 0; i + 1 < engine_pattern.size(); ++i) {
    if (engine_pattern[i] == '\\' && std::strchr("wWdDsSbB", engine_pattern[i + 1]) != nullptr) return true;
  }
  return false;
}

// A repetition that is neither lazy nor possessive: none, "+", "{m}", "{m,}"
// or "{m,n}" with m at least 1, and also "*", "?" and m = 0 when
// `may_be_empty`. Moves `i` past it.
bool read_repeat(std::string_view p, std::size_t& i, bool may_be_empty) {
  if (i < p.size() && (p[i] == '+' || p[i] == '*' || p[i] == '?')) {
    if (p[i] != '+' && !may_be_empty) return false;
    ++i;
  } else if (i < p.size() && p[i] == '{') {
    std::size_t j = i + 1;
    std::size_t low = 0;
    bool digits = false;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) != 0) {
      low = std::min<std::size_t>(low * 10 + static_cast<std::size_t>(p[j] - '0'), 1000);
      digits = true;
      ++j;
    }
    if (!digits) return false;
    if (j < p.size() && p[j] == ',') {
      ++j;
      while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) != 0) ++j;
    }
    if (j >= p.size() || p[j] != '}' || (low == 0 && !may_be_empty)) return false;
    i = j + 1;
  }
  return i >= p.size() || (p[i] != '?' && p[i] != '+');
}

// "\w" or "\s" with a repetition that cannot match nothing: the class letter.
char read_class_atom(std::string_view p, std::size_t& i) {
  if (i + 1 >= p.size() || p[i] != '\\' || (p[i + 1] != 'w' && p[i + 1] != 's')) return 0;
  std::size_t j = i + 2;
  if (!read_repeat(p, j, false)) return 0;
  const char letter = p[i + 1];
  i = j;
  return letter;
}

// The window of a pattern of the form
//   [(?i)] \b* A1 A2 ... [(?:B1 B2 ...)REPEAT] MARK ...
// where each A and B is \w or \s repeated at least once, neighbours never of
// the same class (also from the last B round to the first B), and MARK a
// punctuation mark that must match once. In such an opening no repetition can
// give back what it took and still let the next one match, so a search is
// linear in the run it reads, wherever it starts; the window only spares the
// starts that cannot match. No alternation outside parentheses, no verbs, no
// \G: anything else is searched everywhere.
std::optional<StartWindow> start_window(std::string_view p) {
  if (p.find("(*") != std::string_view::npos || p.find("\\G") != std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      ++i;
    } else if (in_class) {
      in_class = p[i] != ']';
    } else if (p[i] == '[') {
      in_class = true;
      if (i + 1 < p.size() && p[i + 1] == '^') ++i;
      if (i + 1 < p.size() && p[i + 1] == ']') ++i;
    } else if (p[i] == '(') {
      ++depth;
    } else if (p[i] == ')') {
      --depth;
    } else if (p[i] == '|' && depth == 0) {
      return std::nullopt;
    }
  }
  std::size_t i = p.starts_with("(?i)") ? 4 : 0;
  while (p.substr(i, 2) == "\\b") i += 2;
  StartWindow window;
  char last = 0;
  for (char atom = read_class_atom(p, i); atom != 0; atom = read_class_atom(p, i)) {
    if (atom == last) return std::nullopt;
    (atom == 'w' ? window.word : window.space) = true;
    last = atom;
  }
  if (last == 0) return std::nullopt;
  if (p.substr(i, 3) == "(?:") {
    std::size_t j = i + 3;
    char first = 0;
    char group_last = 0;
    for (char atom = read_class_atom(p, j); atom != 0; atom = read_class_atom(p, j)) {
      if (atom == (group_last != 0 ? group_last : last)) return std::nullopt;
      if (first == 0) first = atom;
      (atom == 'w' ? window.word : window.space) = true;
      group_last = atom;
    }
    if (first == 0 || first == group_last || j >= p.size() || p[j] != ')') return std::nullopt;
    ++j;
    if (!read_repeat(p, j, true)) return std::nullopt;
    i = j;
  }
  if (i >= p.size()) return std::nullopt;
  char mark = p[i];
  std::size_t after = i + 1;
  if (mark == '\\') {
    if (i + 1 >= p.size()) return std::nullopt;
    mark = p[i + 1];
    after = i + 2;
  } else if (std::strchr(".^$|()[]{}*+?", mark) != nullptr) {
    return std::nullopt;
  }
  const auto byte = static_cast<unsigned char>(mark);
  // ASCII punctuation, which neither \w nor \s reads.
  const bool alphanumeric =
      (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
  if (byte < 0x21 || byte > 0x7E || alphanumeric || mark == '_') return std::nullopt;
  if (after < p.size() && std::strchr("?*+{", p[after]) != nullptr) return std::nullopt;
  window.mark = mark;
  return window;
}

// Whether an ASCII byte belongs to the opening of a window: \w and \s as the
// ASCII form of a pattern reads them.
bool in_window_opening(const StartWindow& window, unsigned char byte) {
  const bool word = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                    byte == '_';
  const bool space = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
  return (window.word && word) || (window.space && space);
}

}  // namespace

Result<Regex, RegexError> Regex::compile(std::string_view pattern) {
  if (!is_valid_utf8(pattern)) return fail(RegexError{"pattern is not valid UTF-8", 0});
  std::string translated = drop_unicode_flag(pattern);

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = compile_code(translated, kCompileOptions | PCRE2_UCP, error_code, error_offset);
  if (code == nullptr) {
    return fail(RegexError{pcre2_message(error_code), static_cast<std::size_t>(error_offset)});
  }

  auto impl = std::make_unique<Impl>();
  impl->code = code;
  std::size_t size = 0;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
  if (size > kRegexSizeLimit) {
    return fail(RegexError{
        fmt::format("compiled regex exceeds size limit of {} bytes", kRegexSizeLimit), 0});
  }
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &impl->capture_count);
  impl->window = start_window(translated);
  impl->engine_pattern = std::move(translated);
  return Regex(std::move(impl), std::string(pattern));
}

Regex Regex::compile_fixed(std::string_view pattern, std::string_view name) {
  auto compiled = compile(pattern);
  if (!compiled) fatal(name);
  return std::move(compiled).value();
}

std::size_t Regex::capture_count() const { return impl_->capture_count; }

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  const std::string key(name);
  const int n = pcre2_substring_number_from_name(impl_->code,
                                                 reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

namespace {

// One search. Returns the ovector on success, nullptr on no match (with `status`
// set when a limit stopped it).
// The form of `impl` to search `subject` with, JIT-compiled on first use.
struct SearchCode {
  pcre2_code* code;
  bool jit;
  const StartWindow* window = nullptr;  // set for the ASCII form of a windowed pattern
};

SearchCode code_for(Regex::Impl& impl, bool ascii_subject) {
  if (ascii_subject) {
    std::call_once(impl.ascii_once, [&impl] {
      if (!wants_ascii_form(impl.engine_pattern)) return;
      int error_code = 0;
      PCRE2_SIZE error_offset = 0;
      const std::uint32_t options = kCompileOptions | (impl.window ? PCRE2_USE_OFFSET_LIMIT : 0);
      impl.ascii_code = compile_code(impl.engine_pattern, options, error_code, error_offset);
      if (impl.ascii_code != nullptr) impl.ascii_jit = pcre2_jit_compile(impl.ascii_code, PCRE2_JIT_COMPLETE) == 0;
    });
    if (impl.ascii_code != nullptr) {
      return {impl.ascii_code, impl.ascii_jit, impl.window ? &*impl.window : nullptr};
    }
  }
  std::call_once(impl.jit_once, [&impl] { impl.jit = pcre2_jit_compile(impl.code, PCRE2_JIT_COMPLETE) == 0; });
  return {impl.code, impl.jit};
}

// One search. Returns the ovector on success, nullptr on no match (with `status`
// set when a limit stopped it). `code` is a form of `impl` that suits the subject.
// `last_start`, for the form of a windowed pattern only: the last offset a
// match may start at.
const PCRE2_SIZE* search(const Regex::Impl& impl, SearchCode code, std::string_view subject, std::size_t from,
                         MatchStatus& status, std::optional<std::size_t> last_start = std::nullopt) {
  status = MatchStatus::Ok;
  if (from > subject.size()) return nullptr;
  if (const MatchStatus admitted = MatchBudgetAccess::admits(&impl); admitted != MatchStatus::Ok) {
    status = admitted;
    return nullptr;
  }
  auto& ctx = thread_match_context();
  pcre2_match_data* data = ctx.data_for(impl.capture_count + 1);
  const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
  if (last_start) pcre2_set_offset_limit(ctx.context, *last_start);
  const int rc = code.jit ? pcre2_jit_match(code.code, s, subject.size(), from, 0, data, ctx.context)
                          : pcre2_match(code.code, s, subject.size(), from, PCRE2_NO_UTF_CHECK, data, ctx.context);
  if (last_start) pcre2_set_offset_limit(ctx.context, PCRE2_UNSET);
  if (rc >= 0) return pcre2_get_ovector_pointer(data);
  if (rc == PCRE2_ERROR_NOMATCH) return nullptr;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
      rc == PCRE2_ERROR_NOMEMORY) {
    status = MatchStatus::LimitExceeded;
    MatchBudgetAccess::stop(&impl);
    return nullptr;
  }
  fatal(fmt::format("PCRE2 match failed: {}", pcre2_message(rc)));
}

Captures to_captures(const PCRE2_SIZE* ov, std::uint32_t capture_count) {
  Captures caps;
  caps.groups.reserve(capture_count + 1);
  for (std::uint32_t g = 0; g <= capture_count; ++g) {
    if (ov[2 * g] == PCRE2_UNSET) {
      caps.groups.emplace_back(std::nullopt);
    } else {
      caps.groups.emplace_back(Match{ov[2 * g], ov[2 * g + 1]});
    }
  }
  return caps;
}

// The iteration of a windowed pattern over an ASCII subject: each match
// starts in the run of its opening's characters that ends at a mark, so only
// such runs are searched, each with the mark as the last start allowed. The
// matches are those of a search from every offset: a start outside every such
// run has a character that is neither of the opening nor the mark before the
// first mark after it, and cannot match. Matches hold the mark, so none is
// empty.
template <class OnMatch>
MatchStatus iterate_windows(const Regex::Impl& impl, SearchCode code, std::string_view subject, OnMatch on_match) {
  const StartWindow& window = *code.window;
  const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
  std::size_t pos = 0;
  while (pos < subject.size()) {
    const std::size_t mark = subject.find(window.mark, pos);
    if (mark == std::string_view::npos) return MatchStatus::Ok;
    std::size_t run = mark;
    while (run > pos && in_window_opening(window, bytes[run - 1])) --run;
    MatchStatus status = MatchStatus::Ok;
    const PCRE2_SIZE* ov = search(impl, code, subject, run, status, mark);
    if (ov == nullptr) {
      if (status != MatchStatus::Ok) return status;
      pos = mark + 1;
      continue;
    }
    if (!on_match(ov)) return MatchStatus::Ok;
    pos = std::max<std::size_t>(ov[1], ov[0] + 1);
  }
  return MatchStatus::Ok;
}

// Drives the non-overlapping iteration shared by for_each_match and
// for_each_captures.
template <class OnMatch>
MatchStatus iterate(Regex::Impl& impl, std::string_view subject, SubjectKind kind, OnMatch on_match) {
  // One look at the whole subject chooses the form for all its searches.
  const bool ascii = kind == SubjectKind::Unknown ? is_ascii(subject) : kind == SubjectKind::Ascii;
  const SearchCode code = code_for(impl, ascii);
  if (code.window != nullptr) return iterate_windows(impl, code, subject, on_match);
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= subject.size()) {
    MatchStatus status = MatchStatus::Ok;
    const PCRE2_SIZE* ov = search(impl, code, subject, pos, status);
    if (ov == nullptr) return status;
    const std::size_t start = ov[0];
    const std::size_t end = ov[1];
    if (start == end && last_end && *last_end == end) {
      // An empty match right after the previous match is skipped.
      if (end >= subject.size()) return MatchStatus::Ok;
      pos = end + decode_utf8(subject, end).length;
      continue;
    }
    if (!on_match(ov)) return MatchStatus::Ok;
    last_end = end;
    if (start == end) {
      if (end >= subject.size()) return MatchStatus::Ok;
      pos = end + decode_utf8(subject, end).length;
    } else {
      pos = end;
    }
  }
  return MatchStatus::Ok;
}

}  // namespace

std::optional<Match> Regex::find(std::string_view subject, std::size_t from,
                                 MatchStatus* status) const {
  MatchStatus local = MatchStatus::Ok;
  const PCRE2_SIZE* ov = search(*impl_, code_for(*impl_, false), subject, from, local);
  if (status != nullptr) *status = local;
  if (ov == nullptr) return std::nullopt;
  return Match{ov[0], ov[1]};
}

std::optional<Captures> Regex::captures(std::string_view subject, std::size_t from,
                                        MatchStatus* status) const {
  MatchStatus local = MatchStatus::Ok;
  const PCRE2_SIZE* ov = search(*impl_, code_for(*impl_, false), subject, from, local);
  if (status != nullptr) *status = local;
  if (ov == nullptr) return std::nullopt;
  return to_captures(ov, impl_->capture_count);
}

MatchStatus Regex::for_each_match(std::string_view subject, const std::function<bool(const Match&)>& visit,
                                  SubjectKind kind) const {
  return iterate(*impl_, subject, kind,
                 [&](const PCRE2_SIZE* ov) { return visit(Match{ov[0], ov[1]}); });
}

MatchStatus Regex::for_each_captures(std::string_view subject, const std::function<bool(const Captures&)>& visit,
                                     SubjectKind kind) const {
  return iterate(*impl_, subject, kind, [&](const PCRE2_SIZE* ov) {
    return visit(to_captures(ov, impl_->capture_count));
  });
}

}  // namespace quorvel::core
