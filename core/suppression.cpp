#include "core/suppression.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/scoring.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

enum class DirectiveKind : std::uint8_t { DisableFile, DisableNextLine, Disable, Enable };

// In the order they are tried: "quorvel-disable" is a prefix of the first two,
// so the longer names must win.
constexpr std::array<std::pair<DirectiveKind, std::string_view>, 4> kDirectiveNames{{
    {DirectiveKind::DisableFile, "quorvel-disable-file"},
    {DirectiveKind::DisableNextLine, "quorvel-disable-next-line"},
    {DirectiveKind::Disable, "quorvel-disable"},
    {DirectiveKind::Enable, "quorvel-enable"},
}};

struct Directive {
  DirectiveKind kind = DirectiveKind::Disable;
  DirectiveRules rules;
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the first directive of a line counts; the rest of the line is its list,
// even when that holds another directive's name.
std::optional<Directive> read_directive(std::string_view line, const RuleResolver& find_rule) {
  // Every name shares this prefix, and most lines hold none of it.
  if (!find_ignore_ascii_case(line, "quorvel-")) return std::nullopt;
  for (const auto& [kind, name] : kDirectiveNames) {
    if (const auto at = find_ignore_ascii_case(line, name)) {
      return Directive{kind, parse_directive_rules(line.substr(*at + name.size()), find_rule)};
    }
  }
  return std::nullopt;
}

// One left-to-right pass without overlap; what the removal joins is not rescanned.
std::string remove_all(std::string_view text, std::string_view pattern) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, from)) {
    out.append(text.substr(from, at - from));
    from = at + pattern.size();
  }
  out.append(text.substr(from));
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8(text, i);
    if (is_white_space(c.code_point)) {
      if (i > piece_start) pieces.push_back(text.substr(piece_start, i - piece_start));
      piece_start = i + c.length;
    }
    i += c.length;
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

bool holds(const std::shared_ptr<const RuleIdSet>& set, std::string_view id) {
  return set && set->find(id) != set->end();
}

// The running range state. Its set is shared by every line it covers and is
// replaced, never changed, when a directive changes it.
class RangeState {
 public:
  void disable(const DirectiveRules& directive) {
    if (directive.all) {
      all_ = true;
      return;
    }
    if (std::all_of(directive.rules.begin(), directive.rules.end(),
                    [&](const std::string& id) { return holds(rules_, id); })) {
      return;
    }
    auto grown = std::make_shared<RuleIdSet>(rules_ ? *rules_ : RuleIdSet{});
    grown->insert(directive.rules.begin(), directive.rules.end());
    rules_ = std::move(grown);
  }

  // Names end their own suppression and, since no exceptions are kept, a
  // blanket one as well.
  void enable(const DirectiveRules& directive) {
    all_ = false;
    if (directive.all) {
      rules_.reset();
      return;
    }
    if (std::none_of(directive.rules.begin(), directive.rules.end(),
                     [&](const std::string& id) { return holds(rules_, id); })) {
      return;
    }
    auto shrunk = std::make_shared<RuleIdSet>(*rules_);
    for (const std::string& id : directive.rules) shrunk->erase(id);
    rules_ = shrunk->empty() ? nullptr : std::move(shrunk);
  }

  LineSuppression line_state() const { return {rules_, all_}; }

 private:
  std::shared_ptr<const RuleIdSet> rules_;
  bool all_ = false;
};

// Next-line directives waiting for the next non-blank line. They all target
// that same line, so one merged entry is enough.
struct PendingNextLine {
  bool active = false;
  bool all = false;
  RuleIdSet rules;

  void add(const DirectiveRules& directive) {
    active = true;
    all = all || directive.all;
    rules.insert(directive.rules.begin(), directive.rules.end());
  }

  void apply_to(LineSuppression& line) {
    line.all = line.all || all;
    if (!std::all_of(rules.begin(), rules.end(),
                     [&](const std::string& id) { return holds(line.rules, id); })) {
      auto merged = std::make_shared<RuleIdSet>(line.rules ? *line.rules : RuleIdSet{});
      merged->insert(rules.begin(), rules.end());
      line.rules = std::move(merged);
    }
    *this = PendingNextLine{};
  }
};

}  // namespace

bool operator==(const LineSuppression& a, const LineSuppression& b) {
  if (a.all != b.all) return false;
  const bool a_empty = !a.rules || a.rules->empty();
  const bool b_empty = !b.rules || b.rules->empty();
  if (a_empty || b_empty) return a_empty == b_empty;
  return *a.rules == *b.rules;
}

std::optional<std::size_t> find_ignore_ascii_case(std::string_view line, std::string_view name) {
  if (name.size() > line.size()) return std::nullopt;
  for (std::size_t at = 0; at + name.size() <= line.size(); ++at) {
    std::size_t i = 0;
    while (i < name.size() && ascii_lower(line[at + i]) == ascii_lower(name[i])) ++i;
    if (i == name.size()) return at;
  }
  return std::nullopt;
}

RuleIdSet resolve_directive_rules(const std::vector<std::string_view>& names,
                                  const RuleResolver& find_rule) {
  RuleIdSet ids;
  for (const std::string_view name : names) {
    std::optional<std::string> id = find_rule(name);
    if (!id) id = find_rule(to_lower(name));
    if (id) ids.insert(std::move(*id));
  }
  return ids;
}

DirectiveRules parse_directive_rules(std::string_view rest, const RuleResolver& find_rule) {
  std::string list = remove_all(remove_all(rest, "-->"), "*/");
  std::replace(list.begin(), list.end(), ',', ' ');
  const std::vector<std::string_view> names = split_white_space(list);
  if (names.empty()) return {.all = true, .rules = {}};
  return {.all = false, .rules = resolve_directive_rules(names, find_rule)};
}

namespace {

// Whether "quorvel-" occurs in any letter case. Hyphens are found first: they
// are far rarer than the bytes a plain search would start a comparison at.
bool mentions_directive_prefix(std::string_view text) {
  constexpr std::string_view kName = "quorvel";
  for (std::size_t at = text.find('-', kName.size()); at != std::string_view::npos; at = text.find('-', at + 1)) {
    if (equals_ignoring_ascii_case(text.substr(at - kName.size(), kName.size()), kName)) return true;
  }
  return false;
}

}  // namespace

Suppressions parse_suppressions(std::string_view text, const RuleResolver& find_rule) {
  Suppressions out;
  // Without a directive no line is suppressed, and a document of many short
  // lines would otherwise hold a state and a start for each.
  if (!mentions_directive_prefix(text)) return out;
  out.line_starts = line_starts(text);
  out.lines.reserve(out.line_starts.size());
  RangeState range;
  PendingNextLine pending;
  for (std::size_t k = 0; k < out.line_starts.size(); ++k) {
    const std::uint64_t begin = out.line_starts[k];
    const std::uint64_t end =
        k + 1 < out.line_starts.size() ? out.line_starts[k + 1] - 1 : text.size();
    const std::string_view line = text.substr(begin, end - begin);

    const std::optional<Directive> directive = read_directive(line, find_rule);
    if (directive) {
      switch (directive->kind) {
        case DirectiveKind::DisableFile:
          out.file_all = out.file_all || directive->rules.all;
          out.file_rules.insert(directive->rules.rules.begin(), directive->rules.rules.end());
          break;
        case DirectiveKind::DisableNextLine: break;  // queued below, after this line
        case DirectiveKind::Disable: range.disable(directive->rules); break;
        case DirectiveKind::Enable: range.enable(directive->rules); break;
      }
    }
    LineSuppression state = range.line_state();
    // Nothing on a directive line is reported.
    state.all = state.all || directive.has_value();
    if (pending.active && !is_blank(line)) pending.apply_to(state);
    if (directive && directive->kind == DirectiveKind::DisableNextLine) {
      pending.add(directive->rules);
    }
    out.lines.push_back(std::move(state));
  }
  return out;
}

bool is_suppressed(const Suppressions& suppressions, std::string_view rule_id,
                   std::uint64_t offset) {
  if (suppressions.file_all) return true;
  if (suppressions.file_rules.find(rule_id) != suppressions.file_rules.end()) return true;
  const auto& starts = suppressions.line_starts;
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const auto count = static_cast<std::size_t>(after - starts.begin());
  const std::size_t line = count == 0 ? 0 : count - 1;
  if (line >= suppressions.lines.size()) return false;
  const LineSuppression& state = suppressions.lines[line];
  return state.all || holds(state.rules, rule_id);
}

}  // namespace quorvel::core
