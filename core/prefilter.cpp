#include "core/prefilter.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <deque>
#include <utility>

#include <unicode/uchar.h>

#include "core/fatal.h"
#include "core/registry.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The escapes the literal reader knows, besides escaped punctuation.
bool known_escape(char c) { return std::strchr("bBwWdDsSpPxtnrfeaQEAzZ", c) != nullptr; }

// A group being read: whether something inside repeats or alternates.
struct GroupState {
  bool varies = false;
};

}  // namespace

bool prefilterable(std::string_view rule_pattern) {
  const std::string pattern = engine_form(rule_pattern);
  const std::size_t n = pattern.size();
  std::vector<GroupState> groups(1);
  bool in_class = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= n) return false;
      const char e = pattern[++i];
      if (e == 'Q') {
        const std::size_t close = pattern.find("\\E", i + 1);
        if (close == std::string::npos) return false;
        i = close + 1;
        continue;
      }
      const bool letter = (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
      if (is_digit(e) || (letter && !known_escape(e))) return false;
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < n && (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
        return false;
      }
      if (c == ']') in_class = false;
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        if (i + 1 < n && pattern[i + 1] == '^') ++i;
        if (i + 1 < n && pattern[i + 1] == ']') ++i;
        break;
      case '(': {
        if (i + 1 < n && pattern[i + 1] == '*') return false;  // verbs
        if (i + 1 < n && pattern[i + 1] == '?') {
          const std::string_view rest = std::string_view(pattern).substr(i + 2);
          if (rest.starts_with("i)") || rest.starts_with("-i)")) {
            i += rest.starts_with("i)") ? 3 : 4;
            continue;
          }
          std::size_t opener = 0;  // characters after "(?"
          if (rest.starts_with(":") || rest.starts_with("i:")) {
            opener = rest.starts_with(":") ? 1 : 2;
          } else if (rest.starts_with("-i:")) {
            opener = 3;
          } else if (rest.starts_with("P<") || (rest.starts_with("<") && !rest.starts_with("<=") &&
                                                 !rest.starts_with("<!"))) {
            opener = rest.find('>') == std::string_view::npos ? 0 : rest.find('>') + 1;
          } else if (rest.starts_with("'")) {
            opener = rest.find('\'', 1) == std::string_view::npos ? 0 : rest.find('\'', 1) + 1;
          }
          if (opener == 0) return false;
          i += 1 + opener;
        }
        groups.push_back({});
        break;
      }
      case ')': {
        if (groups.size() < 2) return false;
        const bool varies = groups.back().varies;
        groups.pop_back();
        // A repeated group that itself repeats or alternates is where PCRE2
        // backtracks into its match limit; the limit's warning must not vanish
        // because the scan found nothing.
        if (i + 1 < n && (pattern[i + 1] == '*' || pattern[i + 1] == '+' || pattern[i + 1] == '{') && varies) {
          return false;
        }
        groups.back().varies = groups.back().varies || varies;
        break;
      }
      case '*':
      case '+':
      case '?':
      case '{':
      case '|': groups.back().varies = true; break;
      default: break;
    }
  }
  return !in_class && groups.size() == 1;
}

namespace {

// Bounds that keep the reader's sets small: past them it keeps less, which
// only lets the scan mark more.
constexpr std::size_t kMaxExactStrings = 32;
constexpr std::size_t kMaxStringLength = 64;
constexpr std::size_t kMaxSetStrings = 1024;
constexpr std::size_t kMaxSetsPerPattern = 4;

using LiteralSet = std::vector<std::string>;

// What the matches of a part of a pattern are known to be: either exactly one
// of `strings` (in folded form), or texts that hold one string of each set.
struct Need {
  bool exact = false;
  LiteralSet strings;
  std::vector<LiteralSet> sets;

  static Need any() { return {}; }
  static Need empty() { return Need{.exact = true, .strings = {std::string()}}; }
  static Need text(std::string s) { return Need{.exact = true, .strings = {std::move(s)}}; }
};

std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN, a case partner of "k"
      out += 'k';
      i += 2;
    } else if (text.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S, one of "s"
      out += 's';
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

void sort_unique(LiteralSet& strings) {
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
}

std::size_t shortest(const LiteralSet& set) {
  std::size_t length = std::string::npos;
  for (const std::string& s : set) length = std::min(length, s.size());
  return length;
}

// The set that rules out more: longer strings, then fewer of them.
bool rules_out_more(const LiteralSet& a, const LiteralSet& b) {
  if (shortest(a) != shortest(b)) return shortest(a) > shortest(b);
  return a.size() < b.size();
}

std::vector<LiteralSet> sets_of(const Need& need) {
  if (!need.exact) return need.sets;
  if (need.strings.empty()) return {};
  for (const std::string& s : need.strings) {
    if (s.empty()) return {};
  }
  return {need.strings};
}

Need inexact(std::vector<LiteralSet> sets) {
  std::sort(sets.begin(), sets.end(), rules_out_more);
  if (sets.size() > kMaxSetsPerPattern) sets.resize(kMaxSetsPerPattern);
  return Need{.sets = std::move(sets)};
}

// Every string of `a` followed by every string of `b`, while that stays small.
std::optional<Need> joined_exactly(const Need& a, const Need& b) {
  if (a.strings.size() * b.strings.size() > kMaxExactStrings) return std::nullopt;
  Need out{.exact = true};
  for (const std::string& x : a.strings) {
    for (const std::string& y : b.strings) {
      if (x.size() + y.size() > kMaxStringLength) return std::nullopt;
      out.strings.push_back(x + y);
    }
  }
  sort_unique(out.strings);
  return out;
}

std::optional<LiteralSet> best_set(const Need& need) {
  std::vector<LiteralSet> sets = sets_of(need);
  if (sets.empty()) return std::nullopt;
  return *std::min_element(sets.begin(), sets.end(), rules_out_more);
}

Need alternated(Need a, Need b) {
  if (a.exact && b.exact && a.strings.size() + b.strings.size() <= kMaxExactStrings) {
    a.strings.insert(a.strings.end(), b.strings.begin(), b.strings.end());
    sort_unique(a.strings);
    return a;
  }
  std::optional<LiteralSet> left = best_set(a);
  std::optional<LiteralSet> right = best_set(b);
  if (!left || !right) return Need::any();
  left->insert(left->end(), right->begin(), right->end());
  sort_unique(*left);
  if (left->size() > kMaxSetStrings) return Need::any();
  return inexact({std::move(*left)});
}

Need repeated(Need need, std::size_t min, std::size_t max) {
  if (min == 0) return Need::any();
  if (min == 1 && max == 1) return need;
  return inexact(sets_of(need));
}

// The parts of a sequence joined: a run of exact parts stays one string, and a
// part that is not exact ends the run, which becomes one of the sequence's sets.
class SequenceNeed {
 public:
  void add(Need need) {
    if (!need.exact) {
      end_run(Need::empty());
      for (LiteralSet& set : need.sets) sets_.push_back(std::move(set));
    } else if (std::optional<Need> joined = joined_exactly(run_, need)) {
      run_ = std::move(*joined);
    } else {
      end_run(std::move(need));
    }
  }

  Need finish() {
    if (exact_) return std::move(run_);
    end_run(Need::empty());
    return inexact(std::move(sets_));
  }

 private:
  void end_run(Need next) {
    for (LiteralSet& set : sets_of(run_)) sets_.push_back(std::move(set));
    run_ = std::move(next);
    exact_ = false;
  }

  Need run_ = Need::empty();
  std::vector<LiteralSet> sets_;
  bool exact_ = true;
};

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads a pattern (in the engine's form) that prefilterable() accepted into
// what its matches must contain. Every construct it does not know makes it
// give up, and every construct whose matches it cannot pin down counts as
// matching anything, so what it reports is never more than PCRE2 requires.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view pattern) : p_(pattern) {}

  std::optional<Need> read() {
    std::optional<Need> need = alternatives(false);
    if (!need || pos_ != p_.size()) return std::nullopt;
    return need;
  }

 private:
  bool at(char c) const { return pos_ < p_.size() && p_[pos_] == c; }

  // The alternatives of a group, up to its ")" or the end. An inline "(?i)"
  // holds for the rest of the group, later alternatives included.
  std::optional<Need> alternatives(bool caseless) {
    std::optional<Need> result;
    while (true) {
      std::optional<Need> branch = sequence(caseless);
      if (!branch) return std::nullopt;
      result = result ? alternated(std::move(*result), std::move(*branch)) : std::move(*branch);
      if (!at('|')) return result;
      ++pos_;
    }
  }

  std::optional<Need> sequence(bool& caseless) {
    SequenceNeed out;
    while (pos_ < p_.size() && !at('|') && !at(')')) {
      std::optional<Need> part = atom(caseless);
      if (!part) return std::nullopt;
      std::size_t min = 1;
      std::size_t max = 1;
      if (!quantifier(min, max)) return std::nullopt;
      out.add(repeated(std::move(*part), min, max));
    }
    return out.finish();
  }

  // Reads a quantifier after an atom, if there is one. False for a "{" that
  // is not one: PCRE2 versions differ on those, so the reader gives up.
  bool quantifier(std::size_t& min, std::size_t& max) {
    if (pos_ >= p_.size()) return true;
    const char c = p_[pos_];
    if (c == '*' || c == '+' || c == '?') {
      min = c == '+' ? 1 : 0;
      max = c == '?' ? 1 : std::string::npos;
      ++pos_;
    } else if (c == '{') {
      std::size_t i = pos_ + 1;
      const std::size_t digits = i;
      while (i < p_.size() && is_digit(p_[i])) ++i;
      if (i == digits || i - digits > 6) return false;
      min = std::stoul(std::string(p_.substr(digits, i - digits)));
      max = min;
      if (i < p_.size() && p_[i] == ',') {
        const std::size_t upper = ++i;
        while (i < p_.size() && is_digit(p_[i])) ++i;
        if (i - upper > 6) return false;
        max = i == upper ? std::string::npos : std::stoul(std::string(p_.substr(upper, i - upper)));
      }
      if (i >= p_.size() || p_[i] != '}') return false;
      pos_ = i + 1;
    } else {
      return true;
    }
    if (at('?') || at('+')) ++pos_;  // lazy or possessive: the same texts match
    return !(at('*') || at('+') || at('?') || at('{'));
  }

  std::optional<Need> atom(bool& caseless) {
    switch (p_[pos_]) {
      case '(': return group(caseless);
      case '[': return char_class(caseless);
      case '\\': return escape(caseless);
      case '.': ++pos_; return Need::any();
      case '^':
      case '$': ++pos_; return Need::empty();
      case '*':
      case '+':
      case '?':
      case '{': return std::nullopt;
      default: return character(caseless);
    }
  }

  std::optional<Need> group(bool& caseless) {
    ++pos_;
    bool inner = caseless;
    if (at('?')) {
      const std::string_view rest = p_.substr(pos_ + 1);
      if (rest.starts_with("i)") || rest.starts_with("-i)")) {
        caseless = rest.starts_with("i)");
        pos_ += caseless ? 3 : 4;
        return Need::empty();
      }
      if (rest.starts_with(":")) {
        pos_ += 2;
      } else if (rest.starts_with("i:")) {
        inner = true;
        pos_ += 3;
      } else if (rest.starts_with("-i:")) {
        inner = false;
        pos_ += 4;
      } else if (rest.starts_with("P<") || rest.starts_with("<") || rest.starts_with("'")) {
        if (rest.starts_with("<=") || rest.starts_with("<!")) return std::nullopt;
        const std::size_t close = p_.find(rest.starts_with("'") ? '\'' : '>', pos_ + 2);
        if (close == std::string_view::npos) return std::nullopt;
        pos_ = close + 1;
      } else {
        return std::nullopt;
      }
    }
    std::optional<Need> need = alternatives(inner);
    if (!need || !at(')')) return std::nullopt;
    ++pos_;
    return need;
  }

  // One character of the pattern, as the text it matches.
  std::optional<Need> literal(std::string_view bytes, bool caseless) const {
    // A character outside ASCII with case partners could match them, and the
    // scan does not fold those.
    if (caseless && static_cast<unsigned char>(bytes[0]) >= 0x80 &&
        u_hasBinaryProperty(static_cast<UChar32>(decode_utf8(bytes, 0).code_point), UCHAR_CASE_SENSITIVE)) {
      return Need::any();
    }
    return Need::text(std::string(bytes));
  }

  std::optional<Need> character(bool caseless) {
    const std::size_t length = valid_utf8_sequence_length(p_, pos_);
    if (length == 0) return std::nullopt;
    const std::string_view bytes = p_.substr(pos_, length);
    pos_ += length;
    return literal(bytes, caseless);
  }

  // A "\x" escape after its "x": "\x{h…}" or up to two hex digits.
  std::optional<std::string> hex_character() {
    std::size_t first = pos_;
    std::size_t last = pos_;
    if (at('{')) {
      first = ++pos_;
      while (pos_ < p_.size() && is_hex(p_[pos_])) ++pos_;
      if (!at('}') || pos_ == first || pos_ - first > 6) return std::nullopt;
      last = pos_++;
    } else {
      while (pos_ < p_.size() && pos_ - first < 2 && is_hex(p_[pos_])) ++pos_;
      last = pos_;
    }
    const unsigned long code = first == last ? 0 : std::stoul(std::string(p_.substr(first, last - first)), nullptr, 16);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    std::string out;
    append_utf8(out, static_cast<char32_t>(code));
    return out;
  }

  static std::optional<char> control_escape(char e) {
    switch (e) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      case 'e': return '\x1b';
      case 'a': return '\x07';
      default: return std::nullopt;
    }
  }

  // Skips "\p{…}" or "\pL" after its "\p".
  bool skip_property() {
    if (at('{')) {
      const std::size_t close = p_.find('}', pos_);
      if (close == std::string_view::npos) return false;
      pos_ = close + 1;
      return true;
    }
    const std::size_t length = valid_utf8_sequence_length(p_, pos_);
    pos_ += length;
    return length != 0;
  }

  std::optional<Need> escape(bool caseless) {
    if (++pos_ >= p_.size()) return std::nullopt;
    const char e = p_[pos_];
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
      case 'E': ++pos_; return Need::empty();
      case 'w':
      case 'W':
      case 'd':
      case 'D':
      case 's':
      case 'S': ++pos_; return Need::any();
      case 'p':
      case 'P':
        ++pos_;
        if (!skip_property()) return std::nullopt;
        return Need::any();
      case 'x': {
        ++pos_;
        std::optional<std::string> c = hex_character();
        if (!c) return std::nullopt;
        return literal(*c, caseless);
      }
      case 'Q': {
        const std::size_t close = p_.find("\\E", ++pos_);
        if (close == std::string_view::npos) return std::nullopt;
        SequenceNeed out;
        while (pos_ < close) {
          std::optional<Need> c = character(caseless);
          if (!c) return std::nullopt;
          out.add(std::move(*c));
        }
        pos_ = close + 2;
        return out.finish();
      }
      default:
        if (const std::optional<char> control = control_escape(e)) {
          ++pos_;
          return Need::text(std::string(1, *control));
        }
        if (is_digit(e) || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) return std::nullopt;
        return character(caseless);
    }
  }

  // One member of a character class: a character, or nothing when it stands
  // for many ("\w", "\p{L}").
  enum class Member : std::uint8_t { Character, Many, Broken };
  Member class_member(std::string& bytes) {
    if (!at('\\')) {
      const std::size_t length = valid_utf8_sequence_length(p_, pos_);
      if (length == 0) return Member::Broken;
      bytes.assign(p_.substr(pos_, length));
      pos_ += length;
      return Member::Character;
    }
    if (++pos_ >= p_.size()) return Member::Broken;
    const char e = p_[pos_];
    if (std::strchr("wWdDsShHvVN", e) != nullptr) {
      ++pos_;
      return Member::Many;
    }
    if (e == 'p' || e == 'P') {
      ++pos_;
      return skip_property() ? Member::Many : Member::Broken;
    }
    if (e == 'x') {
      ++pos_;
      std::optional<std::string> c = hex_character();
      if (!c) return Member::Broken;
      bytes = std::move(*c);
      return Member::Character;
    }
    if (e == 'b') {  // backspace inside a class
      ++pos_;
      bytes = "\b";
      return Member::Character;
    }
    if (const std::optional<char> control = control_escape(e)) {
      ++pos_;
      bytes.assign(1, *control);
      return Member::Character;
    }
    if (is_digit(e) || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) return Member::Broken;
    const std::size_t length = valid_utf8_sequence_length(p_, pos_);
    if (length == 0) return Member::Broken;
    bytes.assign(p_.substr(pos_, length));
    pos_ += length;
    return Member::Character;
  }

  // A class of a few single characters is the set of them; a negated class,
  // a range or a class escape matches too much to be worth reading.
  std::optional<Need> char_class(bool caseless) {
    ++pos_;
    bool wide = false;
    if (at('^')) {
      wide = true;
      ++pos_;
    }
    Need out{.exact = true};
    for (bool first = true;; first = false) {
      if (pos_ >= p_.size()) return std::nullopt;
      if (at(']') && !first) {
        ++pos_;
        break;
      }
      if (p_.substr(pos_).starts_with("\\Q") || p_.substr(pos_).starts_with("\\E")) return std::nullopt;
      std::string bytes;
      const Member member = class_member(bytes);
      if (member == Member::Broken) return std::nullopt;
      if (at('-') && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']') {
        ++pos_;
        std::string end;
        if (class_member(end) == Member::Broken) return std::nullopt;
        wide = true;
        continue;
      }
      if (member == Member::Many) {
        wide = true;
        continue;
      }
      std::optional<Need> c = literal(bytes, caseless);
      if (!c->exact) wide = true;
      out.strings.push_back(std::move(bytes));
    }
    sort_unique(out.strings);
    if (wide || out.strings.size() > 8) return Need::any();
    return out;
  }

  std::string_view p_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::vector<std::string>> required_literals(std::string_view pattern) {
  if (!prefilterable(pattern)) return {};
  const std::string form = engine_form(pattern);
  std::optional<Need> need = LiteralReader(form).read();
  if (!need) return {};
  std::vector<LiteralSet> sets = sets_of(*need);
  for (LiteralSet& set : sets) {
    for (std::string& s : set) s = folded(s);
    sort_unique(set);
  }
  return sets;
}

namespace {

// Past this many transitions the automaton takes no more patterns (they
// always run), so a huge rule set cannot make it huge.
constexpr std::size_t kMaxTransitions = 8u << 20;

// The Aho-Corasick automaton of every literal, over byte classes: each byte
// that occurs in a literal has a class of its own (upper and lower case ASCII
// letters share one), all other bytes class 0.
struct Automaton {
  // Set in a transition when its target state has sets to report.
  static constexpr std::uint32_t kReports = 0x80000000u;

  std::array<std::uint8_t, 256> byte_class{};
  std::uint32_t classes = 1;
  // At state * classes + class: the target state times `classes`, so the scan
  // adds a class to it without a multiplication, with kReports set where the
  // target has outputs, so the scan looks them up only there.
  std::vector<std::uint32_t> next;
  std::vector<std::uint32_t> out_begin;   // per state and one more: its sets in `outputs`
  std::vector<std::uint32_t> outputs;     // literal set ids
};

// A state times the class count stays below the flag bit.
static_assert(kMaxTransitions < Automaton::kReports);

class AutomatonBuilder {
 public:
  explicit AutomatonBuilder(const std::vector<const LiteralSet*>& all_sets) {
    std::array<bool, 256> used{};
    for (const LiteralSet* set : all_sets) {
      for (const std::string& s : *set) {
        for (const char c : s) used[static_cast<unsigned char>(c)] = true;
      }
    }
    for (unsigned b = 0; b < 256; ++b) {
      if (used[b] && automaton_.classes < 256) automaton_.byte_class[b] = static_cast<std::uint8_t>(automaton_.classes++);
    }
    for (unsigned b = 'A'; b <= 'Z'; ++b) automaton_.byte_class[b] = automaton_.byte_class[b - 'A' + 'a'];
    add_state();
  }

  // Adds the sets' literals unless that would pass the size bound.
  bool add(const std::vector<std::pair<std::uint32_t, const LiteralSet*>>& sets) {
    std::size_t bytes = 0;
    for (const auto& [id, set] : sets) {
      for (const std::string& s : *set) bytes += s.size();
    }
    if ((states() + bytes) * automaton_.classes > kMaxTransitions) return false;
    for (const auto& [id, set] : sets) {
      for (const std::string& s : *set) insert(s, id);
    }
    return true;
  }

  Automaton finish() {
    // Breadth first, so a state's failure state is complete before it.
    std::vector<std::uint32_t> fail(states(), 0);
    std::deque<std::uint32_t> queue;
    const std::uint32_t k = automaton_.classes;
    std::vector<std::uint32_t>& next = automaton_.next;
    for (std::uint32_t c = 0; c < k; ++c) {
      if (next[c] == kNone) {
        next[c] = 0;
      } else {
        queue.push_back(next[c]);
      }
    }
    while (!queue.empty()) {
      const std::uint32_t s = queue.front();
      queue.pop_front();
      const std::vector<std::uint32_t>& inherited = outputs_[fail[s]];
      outputs_[s].insert(outputs_[s].end(), inherited.begin(), inherited.end());
      for (std::uint32_t c = 0; c < k; ++c) {
        const std::uint32_t t = next[s * k + c];
        const std::uint32_t via_fail = next[fail[s] * k + c];
        if (t == kNone) {
          next[s * k + c] = via_fail;
        } else {
          fail[t] = via_fail;
          queue.push_back(t);
        }
      }
    }
    automaton_.out_begin.reserve(states() + 1);
    for (std::vector<std::uint32_t>& out : outputs_) {
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
      automaton_.out_begin.push_back(static_cast<std::uint32_t>(automaton_.outputs.size()));
      automaton_.outputs.insert(automaton_.outputs.end(), out.begin(), out.end());
    }
    automaton_.out_begin.push_back(static_cast<std::uint32_t>(automaton_.outputs.size()));
    for (std::uint32_t& target : next) {
      target = target * k | (outputs_[target].empty() ? 0 : Automaton::kReports);
    }
    return std::move(automaton_);
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::size_t states() const { return outputs_.size(); }

  std::uint32_t add_state() {
    automaton_.next.resize(automaton_.next.size() + automaton_.classes, kNone);
    outputs_.emplace_back();
    return static_cast<std::uint32_t>(outputs_.size() - 1);
  }

  void insert(const std::string& literal, std::uint32_t id) {
    std::uint32_t state = 0;
    for (const char c : literal) {
      const std::size_t at = state * automaton_.classes + automaton_.byte_class[static_cast<unsigned char>(c)];
      if (automaton_.next[at] == kNone) {
        const std::uint32_t fresh = add_state();
        automaton_.next[at] = fresh;
      }
      state = automaton_.next[at];
    }
    outputs_[state].push_back(id);
  }

  Automaton automaton_;
  std::vector<std::vector<std::uint32_t>> outputs_;
};

}  // namespace

struct Prefilter::Impl {
  std::size_t slots = 0;
  std::size_t scanned = 0;
  std::vector<std::uint32_t> always;  // slots the scan cannot rule out
  std::unordered_map<std::string, RuleSlots> rules;
  Automaton automaton;
  std::vector<std::uint32_t> set_slot_begin;  // per literal set and one more: its slots in `set_slots`
  std::vector<std::uint32_t> set_slots;
  std::vector<std::uint8_t> sets_needed;      // per slot: how many sets its matches hold
};

Prefilter::Prefilter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Prefilter::Prefilter(Prefilter&&) noexcept = default;
Prefilter::~Prefilter() = default;

std::size_t Prefilter::slot_count() const { return impl_->slots; }
std::size_t Prefilter::scanned_count() const { return impl_->scanned; }

std::optional<std::size_t> Prefilter::slots_of(std::string_view rule_id,
                                                const std::vector<const Regex*>& patterns) const {
  const auto found = impl_->rules.find(std::string(rule_id));
  if (found == impl_->rules.end() || found->second.patterns.size() != patterns.size()) return std::nullopt;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i]->pattern() != found->second.patterns[i]) return std::nullopt;
  }
  return found->second.first;
}

Prefilter Prefilter::build(const std::vector<std::pair<std::string, std::vector<const Regex*>>>& rules) {
  auto impl = std::make_unique<Impl>();
  // Every pattern's literal sets, the same set shared by the patterns that need it.
  std::map<LiteralSet, std::uint32_t> set_ids;
  std::vector<const LiteralSet*> sets;
  std::vector<std::vector<std::uint32_t>> slots_of_set;
  std::vector<std::vector<std::uint32_t>> sets_of_slot;
  for (const auto& [id, patterns] : rules) {
    RuleSlots slots{.first = impl->slots};
    for (const Regex* regex : patterns) {
      ++impl->slots;
      slots.patterns.push_back(regex->pattern());
      sets_of_slot.emplace_back();
      for (LiteralSet& set : required_literals(regex->pattern())) {
        const auto [at, added] = set_ids.emplace(std::move(set), static_cast<std::uint32_t>(sets.size()));
        if (added) {
          sets.push_back(&at->first);
          slots_of_set.emplace_back();
        }
        sets_of_slot.back().push_back(at->second);
      }
    }
    impl->rules.emplace(id, std::move(slots));
  }

  AutomatonBuilder builder(sets);
  std::vector<bool> set_added(sets.size(), false);
  impl->sets_needed.assign(impl->slots, 0);
  for (std::uint32_t slot = 0; slot < impl->slots; ++slot) {
    std::vector<std::pair<std::uint32_t, const LiteralSet*>> fresh;
    for (const std::uint32_t set : sets_of_slot[slot]) {
      if (!set_added[set]) fresh.emplace_back(set, sets[set]);
    }
    if (sets_of_slot[slot].empty() || !builder.add(fresh)) {
      impl->always.push_back(slot);
      continue;
    }
    for (const auto& [set, literals] : fresh) set_added[set] = true;
    for (const std::uint32_t set : sets_of_slot[slot]) slots_of_set[set].push_back(slot);
    impl->sets_needed[slot] = static_cast<std::uint8_t>(sets_of_slot[slot].size());
    ++impl->scanned;
  }
  impl->automaton = builder.finish();
  for (const std::vector<std::uint32_t>& slots : slots_of_set) {
    impl->set_slot_begin.push_back(static_cast<std::uint32_t>(impl->set_slots.size()));
    impl->set_slots.insert(impl->set_slots.end(), slots.begin(), slots.end());
  }
  impl->set_slot_begin.push_back(static_cast<std::uint32_t>(impl->set_slots.size()));
  return Prefilter(std::move(impl));
}

PrefilterScan::PrefilterScan(const Prefilter& prefilter)
    : prefilter_(prefilter),
      marks_(prefilter.slot_count(), 0),
      set_seen_(prefilter.impl().set_slot_begin.size(), 0),
      slot_seen_(prefilter.slot_count(), 0),
      slot_sets_found_(prefilter.slot_count(), 0) {
  for (const std::uint32_t slot : prefilter.impl().always) marks_[slot] = 1;
}

PrefilterScan::~PrefilterScan() = default;

void PrefilterScan::found_set(std::uint32_t set) {
  if (set_seen_[set] == scan_number_) return;
  set_seen_[set] = scan_number_;
  const Prefilter::Impl& impl = prefilter_.impl();
  for (std::uint32_t i = impl.set_slot_begin[set]; i < impl.set_slot_begin[set + 1]; ++i) {
    const std::uint32_t slot = impl.set_slots[i];
    if (slot_seen_[slot] != scan_number_) {
      slot_seen_[slot] = scan_number_;
      slot_sets_found_[slot] = 0;
    }
    if (++slot_sets_found_[slot] == impl.sets_needed[slot]) {
      marks_[slot] = 1;
      marked_.push_back(slot);
    }
  }
}

void PrefilterScan::scan(std::string_view text) {
  for (const std::uint32_t slot : marked_) marks_[slot] = 0;
  marked_.clear();
  if (++scan_number_ == 0) {  // the counter wrapped: forget every earlier scan
    std::fill(set_seen_.begin(), set_seen_.end(), 0);
    std::fill(slot_seen_.begin(), slot_seen_.end(), 0);
    scan_number_ = 1;
  }
  const Automaton& a = prefilter_.impl().automaton;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::uint32_t* next = a.next.data();
  const std::uint32_t k = a.classes;
  std::uint32_t at = 0;  // the state times k
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = bytes[i];
    std::uint32_t c = 0;
    // The two characters outside ASCII that are case partners of ASCII
    // letters scan as those letters.
    if (b == 0xE2 && i + 2 < n && bytes[i + 1] == 0x84 && bytes[i + 2] == 0xAA) [[unlikely]] {
      c = a.byte_class['k'];
      i += 3;
    } else if (b == 0xC5 && i + 1 < n && bytes[i + 1] == 0xBF) [[unlikely]] {
      c = a.byte_class['s'];
      i += 2;
    } else {
      c = a.byte_class[b];
      ++i;
    }
    const std::uint32_t target = next[at + c];
    at = target & ~Automaton::kReports;
    if ((target & Automaton::kReports) != 0) [[unlikely]] {
      const std::uint32_t state = at / k;
      for (std::uint32_t o = a.out_begin[state]; o < a.out_begin[state + 1]; ++o) found_set(a.outputs[o]);
    }
  }
}

std::shared_ptr<const Prefilter> registry_prefilter(const RuleRegistry& registry) {
  if (!registry.prefilter.enabled || !registry.prefilter.cache) return nullptr;
  PrefilterCache& cache = *registry.prefilter.cache;
  std::call_once(cache.once, [&] {
    std::vector<std::pair<std::string, std::vector<const Regex*>>> rules;
    for (const RuleEntry& entry : registry.entries) {
      if (!entry.built.engine) continue;
      std::vector<const Regex*> patterns = entry.built.engine->block_patterns();
      if (!patterns.empty()) rules.emplace_back(entry.rule.id, std::move(patterns));
    }
    cache.prefilter = std::make_shared<const Prefilter>(Prefilter::build(rules));
  });
  return cache.prefilter;
}

}  // namespace quorvel::core
