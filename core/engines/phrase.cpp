/*
 * Finds a rule's phrases in each block and reports every non-empty match, with a fix where the
 * pattern defines one. build_phrase_engine compiles patterns, fixes and the optional allow context
 * into a PhraseSetup shared through for_lint. check_paragraph runs the patterns and passes each
 * match to report, which drops it if the allow context matches nearby and otherwise asks make_fix
 * for the replacement. The engine changes none of its own state while checking; findings and
 * warnings go to the context.
 */
#include "core/engines/phrase.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/fix_template.h"
#include "core/unicode.h"

namespace quorvel::core {

namespace {

constexpr std::string_view kFixAndTemplate =
    "a pattern may set `fix` (literal) or `fixTemplate` (capture-group interpolation), not both";

// Yields one of three outcomes: an empty PhraseFix, for which make_fix returns no fix, a literal
// text, or a compiled template. Setting both keys is an error, reported under fixTemplate.
Result<PhraseFix, RuleLoadError> build_fix(std::string_view path, const std::string& field, const PatternDef& def,
                                           const Regex& regex) {
  if (!def.detailed) return PhraseFix{};
  const std::string template_field = field + ".fixTemplate";
  if (def.fix && def.fix_template) {
    return fail(RuleLoadError::invalid(std::string(path), template_field, std::string(kFixAndTemplate)));
  }
  if (def.fix) return PhraseFix{*def.fix};
  if (!def.fix_template) return PhraseFix{};
  // The template is checked against the compiled regex before it is compiled itself, so a bad one
  // surfaces as a load error.
  if (auto checked = check_fix_template(path, template_field, *def.fix_template, regex); !checked) {
    return fail(checked.error());
  }
  return PhraseFix{compile_phrase_template(*def.fix_template, regex)};
}

Result<PhrasePattern, RuleLoadError> build_pattern(std::string_view path, std::size_t index,
                                                   const PatternDef& def) {
  const std::string field = fmt::format("patterns[{}]", index);
  auto regex = Regex::compile(def.pattern);
  if (!regex) {
    return fail(RuleLoadError::invalid_regex(std::string(path), field, def.pattern, regex.error().message));
  }
  // Needs the compiled regex, so it has to run before the regex is moved into the result.
  auto fix = build_fix(path, field, def, *regex);
  if (!fix) return fail(fix.error());
  return PhrasePattern{.message = def.detailed ? def.message : std::nullopt,
                       .suggestion = def.detailed ? def.suggestion : std::nullopt,
                       .fix = std::move(fix).value(),
                       .regex = std::move(regex).value()};
}

// Only a template reads capture groups. make_fix dereferences its captures pointer for templates,
// so this test must stay true for every pattern that holds one.
bool needs_captures(const PhrasePattern& pattern) {
  return std::holds_alternative<PhraseTemplate>(pattern.fix);
}

std::string limit_warning(const Rule& rule, std::string_view field) {
  return fmt::format("{}: {} hit the regex match limit; it was stopped for the rest of the document",
                     rule.id, field);
}

}  // namespace

EngineBuild build_phrase_engine(Rule rule, const RuleDef& def, std::string_view source_path) {
  if (def.patterns.empty()) {
    return fail(RuleLoadError::invalid(std::string(source_path), "patterns",
                                       "a phrase rule needs at least one pattern — add a patterns list"));
  }
  auto setup = std::make_shared<PhraseSetup>();
  setup->patterns.reserve(def.patterns.size());
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    auto pattern = build_pattern(source_path, i, def.patterns[i]);
    // The first bad pattern ends the build; later ones are not looked at.
    if (!pattern) return fail(pattern.error());
    setup->patterns.push_back(std::move(pattern).value());
  }
  if (def.allow_context) {
    auto regex = Regex::compile(def.allow_context->pattern);
    if (!regex) {
      return fail(RuleLoadError::invalid_regex(std::string(source_path), "allow_context.pattern",
                                               def.allow_context->pattern, regex.error().message));
    }
    setup->allow_context =
        PhraseAllowContext{.regex = std::move(regex).value(), .window = def.allow_context->window};
  }
  setup->default_message = def.message ? *def.message : rule.description;
  return std::unique_ptr<RuleEngine>(std::make_unique<PhraseEngine>(std::move(rule), std::move(setup)));
}

PhraseEngine::PhraseEngine(Rule rule, std::shared_ptr<const PhraseSetup> setup)
    : rule_(std::move(rule)), setup_(std::move(setup)) {}

std::unique_ptr<RuleEngine> PhraseEngine::for_lint(Rule rule) const {
  return std::make_unique<PhraseEngine>(std::move(rule), setup_);
}

// The position in this list is the index check_paragraph passes to may_match, so the order must
// follow setup_->patterns. The pointers reach into the shared setup and hold as long as it lives.
std::vector<const Regex*> PhraseEngine::block_patterns() const {
  std::vector<const Regex*> out;
  out.reserve(setup_->patterns.size());
  for (const PhrasePattern& pattern : setup_->patterns) out.push_back(&pattern.regex);
  return out;
}

void PhraseEngine::check_paragraph(const Block& block, EngineContext& context) {
  // Searched in place: anchors and word boundaries see the block's edges as the
  // edges of the text.
  const std::string_view block_text = context.text.substr(block.start, block.end - block.start);
  for (std::size_t i = 0; i < setup_->patterns.size(); ++i) {
    if (!context.may_match(i)) continue;
    const PhrasePattern& pattern = setup_->patterns[i];
    // The visitors capture one reference, so the std::function the regex layer
    // takes stays in its small buffer: no allocation per block and pattern.
    struct Visit {
      const PhraseEngine& engine;
      std::size_t index;
      const Block& block;
      EngineContext& context;
    } const visit{*this, i, block, context};
    MatchStatus status = MatchStatus::Ok;
    if (needs_captures(pattern)) {
      status = pattern.regex.for_each_captures(
          block_text,
          [&visit](const Captures& captures) {
            // Group 0 is the whole match, so phrase findings span all of it even when the pattern
            // has groups. The captures are passed by address for the duration of this call.
            visit.engine.report(visit.index, *captures.groups[0], &captures, visit.block, visit.context);
            return true;
          },
          context.block_kind);
    } else {
      status = pattern.regex.for_each_match(
          block_text,
          [&visit](const Match& match) {
            visit.engine.report(visit.index, match, nullptr, visit.block, visit.context);
            return true;
          },
          context.block_kind);
    }
    if (status == MatchStatus::LimitExceeded) {
      context.warnings.push_back(limit_warning(rule_, fmt::format("patterns[{}]", i)));
    }
  }
}

void PhraseEngine::report(std::size_t index, const Match& match, const Captures* captures, const Block& block,
                          EngineContext& context) const {
  // An empty match has nothing to underline or replace.
  if (match.start == match.end) return;
  const Span span{block.start + match.start, block.start + match.end};
  MatchStatus status = MatchStatus::Ok;
  // Takes document offsets and the document's text, so the window may reach past the block into
  // its neighbours.
  const bool allowed = allow_context_matches(context.text, span.start, span.end, &status);
  if (status == MatchStatus::LimitExceeded) {
    context.warnings.push_back(limit_warning(rule_, "allow_context.pattern"));
  }
  if (allowed) return;
  const PhrasePattern& pattern = setup_->patterns[index];
  const std::string_view block_text = context.text.substr(block.start, block.end - block.start);
  const std::string_view matched = block_text.substr(match.start, match.end - match.start);
  context.report(EngineFinding{
      .message = pattern.message ? *pattern.message : setup_->default_message,
      .suggestion = pattern.suggestion,
      .fix = make_fix(pattern, matched, span, captures, block_text),
      .span = span,
  });
}

std::optional<Fix> PhraseEngine::make_fix(const PhrasePattern& pattern, std::string_view matched, Span span,
                                          const Captures* captures, std::string_view block_text) const {
  std::string replacement;
  if (const auto* literal = std::get_if<std::string>(&pattern.fix)) {
    // A literal fix follows the letter case of the text it replaces.
    replacement = match_case(matched, *literal);
  } else if (const auto* tmpl = std::get_if<PhraseTemplate>(&pattern.fix)) {
    std::string expanded = expand_phrase_template(*tmpl, *captures, block_text);
    // With references the expansion holds text captured from the document, whose case is left
    // alone; a template without any is treated like a literal.
    replacement = tmpl->has_references ? std::move(expanded) : match_case(matched, expanded);
  } else {
    return std::nullopt;
  }
  return Fix{.edits = {FixEdit{.range = span, .replacement = std::move(replacement)}},
             .applicability = Applicability::MachineApplicable};
}

// Searches the span and up to `window` bytes on either side for the allow pattern. With window 40,
// a match at 100–106 in a long text is judged on bytes 60–146. The slice is cut out first, so
// anchors in the pattern see its edges.
bool PhraseEngine::allow_context_matches(std::string_view text, std::uint64_t start, std::uint64_t end,
                                         MatchStatus* status) const {
  const std::optional<PhraseAllowContext>& allow_context = setup_->allow_context;
  if (!allow_context) return false;
  const std::uint64_t window = allow_context->window;
  const std::uint64_t n = text.size();
  // The comparison guards the unsigned subtraction: window 40 and start 10 give 0 instead of
  // wrapping round. The loop below then moves lo back until it no longer splits a UTF-8 character.
  std::uint64_t lo = window > start ? 0 : start - window;
  while (lo > 0 && !is_char_boundary(text, lo)) --lo;
  // Tests for overflow before adding, so a huge window means the end of the text. The loop below
  // moves hi forward to a character boundary, so both corrections widen the window.
  std::uint64_t hi = end > std::numeric_limits<std::uint64_t>::max() - window ? n : std::min(end + window, n);
  while (hi < n && !is_char_boundary(text, hi)) ++hi;
  return allow_context->regex.find(text.substr(lo, hi - lo), 0, status).has_value();
}

// Carries the case of the matched text over to the replacement. For the replacement "quite",
// "VERY" gives "QUITE", "Very" gives "Quite" and "very" leaves it as it is. Characters that are
// not alphabetic are ignored, so a leading quote mark or digit does not hide a capital.
std::string match_case(std::string_view matched, std::string_view replacement) {
  std::size_t alphabetic = 0;
  bool all_upper = true;
  bool first_upper = false;
  for (std::size_t i = 0; i < matched.size();) {
    const DecodedChar c = decode_utf8(matched, i);
    i += c.length;
    if (!is_alphabetic(c.code_point)) continue;
    const bool upper = is_uppercase(c.code_point);
    if (alphabetic == 0) first_upper = upper;
    all_upper = all_upper && upper;
    ++alphabetic;
  }
  // Asks for two letters because a lone capital does not show that the text is in capitals: "I"
  // replaced by "we" gives "We", not "WE".
  if (alphabetic >= 2 && all_upper) return to_upper(replacement);
  // An empty replacement, which deletes the phrase, returns here before its first character would
  // be decoded.
  if (!first_upper || replacement.empty()) return std::string(replacement);
  // Takes the length of the first character in bytes, so a multi-byte letter is upper-cased whole.
  const std::size_t first = decode_utf8(replacement, 0).length;
  return to_upper(replacement.substr(0, first)) + std::string(replacement.substr(first));
}

}  // namespace quorvel::core
