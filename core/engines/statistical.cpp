/*
 * Checks a rule's statistical settings and runs the one metric they choose, either sentence by
 * sentence or once over the whole document. The first bad field ends the build with an error, so
 * an engine built here starts from checked values. Sentence metrics go through check_sentence,
 * which carries the current opener run from one call to the next; sentences must therefore arrive
 * in text order, with check_paragraph called before the first one of a block. Document metrics do
 * all their work in finish and leave the run state alone.
 */
#include "core/engines/statistical.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/quoted_text.h"
#include "core/validate.h"

namespace quorvel::core {

namespace {

using Settings = Result<StatisticalSettings, RuleLoadError>;

// Text for the error message only; parse_metric matches against its own table, so a new metric
// name has to be added in both places.
constexpr std::string_view kMetricList =
    "sentence-length, repetitive-openers, sentence-length-variance, cadence-autocorrelation, "
    "repeated-opener-density, triad-density, or paired-adjective-rate";

// A whole number of at least 1, saturating at the largest count rather than
// converting a value out of range.
std::uint64_t to_count(double value) {
  // The largest count, 2^64 - 1, has no exact double, so the test uses 2^64, which has one.
  // Casting a value that large would be undefined behaviour.
  constexpr double kPastMax = 18446744073709551616.0;  // 2^64
  if (value >= kPastMax) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// `params` is only looked at when it holds something; both keys are read for
// every metric.
Status<RuleLoadError> read_params(std::string_view path, const RuleDef& def, StatisticalSettings& out) {
  if (!def.params || def.params->empty()) return Ok{};
  const auto& params = *def.params;
  // Used when params holds other keys but no run_length; keep it equal to the default in
  // StatisticalSettings, which applies when params is empty.
  double run_length = 3;
  if (auto it = params.find("run_length"); it != params.end()) run_length = it->second;
  // Infinity equals its own floor, so only the finite test stops it; 2.5 is refused because its
  // floor is 2.
  if (!std::isfinite(run_length) || run_length < 1 || std::floor(run_length) != run_length) {
    return fail(RuleLoadError::invalid(
        std::string(path), "params.run_length",
        format_plain_number(run_length) + " is not a valid run length — use a whole number of at least 1"));
  }
  out.run_length = to_count(run_length);
  if (auto it = params.find("max_words"); it != params.end()) out.max_words = it->second;
  // Fractions are accepted: a limit of 45.5 lets 45 words pass and reports 46.
  if (!std::isfinite(out.max_words) || out.max_words < 1) {
    return fail(RuleLoadError::invalid(std::string(path), "params.max_words",
                                       format_plain_number(out.max_words) +
                                           " is not a valid sentence length — use a positive number of words "
                                           "like 45"));
  }
  return Ok{};
}

// Stores nothing in `out` until both fields have passed, unlike read_params, which may already
// have set the run length when it fails on max_words.
Status<RuleLoadError> read_limit(std::string_view path, const RuleDef& def, StatisticalSettings& out) {
  if (!def.threshold) return fail(RuleLoadError::missing_field(std::string(path), "threshold"));
  if (!std::isfinite(*def.threshold)) {
    return fail(RuleLoadError::invalid(std::string(path), "threshold",
                                       format_plain_number(*def.threshold) +
                                           " is not a valid threshold — use a finite number"));
  }
  if (!def.direction) return fail(RuleLoadError::missing_field(std::string(path), "direction"));
  const std::optional<Direction> direction = parse_direction(*def.direction);
  if (!direction) {
    return fail(RuleLoadError::invalid(std::string(path), "direction",
                                       quote_text(*def.direction) + " is not a direction — use above or below"));
  }
  out.threshold = *def.threshold;
  out.direction = *direction;
  return Ok{};
}

Settings read_settings(std::string_view path, const RuleDef& def) {
  if (!def.metric) return fail(RuleLoadError::missing_field(std::string(path), "metric"));
  const std::optional<Metric> metric = parse_metric(*def.metric);
  if (!metric) {
    return fail(RuleLoadError::invalid(std::string(path), "metric",
                                       fmt::format("{} is not a known metric — use {}", quote_text(*def.metric),
                                                   kMetricList)));
  }
  StatisticalSettings settings{.metric = *metric};
  if (auto params = read_params(path, def, settings); !params) return fail(params.error());
  if (is_sentence_level(*metric)) {
    // Only a direction is refused here. A threshold in a sentence-level rule is not looked at, and
    // the setting stays 0.
    if (def.direction) {
      return fail(RuleLoadError::invalid(std::string(path), "direction",
                                         "direction only applies to document-level metrics, not " + *def.metric));
    }
    return settings;
  }
  if (auto limit = read_limit(path, def, settings); !limit) return fail(limit.error());
  return settings;
}

}  // namespace

EngineBuild build_statistical_engine(Rule rule, const RuleDef& def, std::string_view source_path) {
  Settings settings = read_settings(source_path, def);
  if (!settings) return fail(settings.error());
  return std::unique_ptr<RuleEngine>(std::make_unique<StatisticalEngine>(std::move(rule), *settings));
}

std::string run_length_word(std::uint64_t count) {
  static constexpr std::array<std::string_view, 9> kWords{"Two", "Three", "Four", "Five", "Six",
                                                          "Seven", "Eight", "Nine", "Ten"};
  // The table starts at two, so a count of 3 reads index 1, "Three".
  if (count >= 2 && count <= 10) return std::string(kWords[count - 2]);
  return std::to_string(count);
}

StatisticalEngine::StatisticalEngine(Rule rule, StatisticalSettings settings)
    : rule_(std::move(rule)), settings_(settings) {}

// Copies the checked settings without reading the definition again. The run state is not copied,
// so the new engine starts outside any run.
std::unique_ptr<RuleEngine> StatisticalEngine::for_lint(Rule rule) const {
  return std::make_unique<StatisticalEngine>(std::move(rule), settings_);
}

GranularityFlags StatisticalEngine::granularity() const {
  // The paragraph flag is asked for because check_paragraph resets the opener run between blocks.
  if (is_sentence_level(settings_.metric)) return GranularityFlags{.sentence = true, .paragraph = true};
  return GranularityFlags{.document = true};
}

void StatisticalEngine::check_paragraph(const Block& /*block*/, EngineContext& /*context*/) {
  previous_opener_.clear();
  run_count_ = 0;
}

void StatisticalEngine::check_sentence(const Sentence& sentence, EngineContext& context) {
  if (settings_.metric == Metric::SentenceLength) check_length(sentence, context);
  if (settings_.metric == Metric::RepetitiveOpeners) check_opener(sentence, context);
}

void StatisticalEngine::check_length(const Sentence& sentence, EngineContext& context) const {
  const std::uint64_t words = sentence_word_count(sentence);
  const double limit = context.threshold ? *context.threshold : settings_.max_words;
  // The limit itself is allowed: with 45, a sentence of 45 words passes and one of 46 is reported.
  // Because the test is negated, a NaN limit reports nothing.
  if (!(static_cast<double>(words) > limit)) return;
  context.report(EngineFinding{
      .message = fmt::format("Sentence is {} words; consider shortening it.", words),
      .span = Span{sentence.start, sentence.end},
  });
}

// The threshold override does not reach the run length.
void StatisticalEngine::check_opener(const Sentence& sentence, EngineContext& context) {
  std::optional<std::string> word = first_word(sentence, context.text);
  if (!word) {
    // A sentence without a word token breaks the run, whereas repeated_opener_rate passes over
    // such a sentence and compares its neighbours.
    previous_opener_.clear();
    run_count_ = 0;
    return;
  }
  if (run_count_ > 0 && *word == previous_opener_) {
    ++run_count_;
  } else {
    previous_opener_ = std::move(*word);
    run_count_ = 1;
  }
  // With a run length of 3, the first two sentences stop here and the third is reported. A run
  // length of 1 reports each sentence that has a word.
  if (run_count_ < settings_.run_length) return;
  context.report(EngineFinding{
      .message = fmt::format("{} consecutive sentences begin with “{}”.", run_length_word(settings_.run_length),
                             previous_opener_),
      .span = Span{sentence.start, sentence.end},
  });
  // Starting afresh gives one finding per full run: six equal openers with a run length of 3
  // report the third and sixth sentences, not the third to sixth. The clearing must follow the
  // report, whose message reads the opener.
  previous_opener_.clear();
  run_count_ = 0;
}

void StatisticalEngine::finish(const TextModel& model, EngineContext& context) {
  const std::optional<double> value = compute_metric(settings_.metric, context.text, model);
  if (!value) return;
  const double limit = context.threshold ? *context.threshold : settings_.threshold;
  const bool above = settings_.direction == Direction::Above;
  // A value equal to the limit passes in both directions. With direction below and a limit of 105,
  // 87.4 goes on to be reported, while 105 and 120 return here.
  if (above ? !(*value > limit) : !(*value < limit)) return;
  const std::optional<Span> sentence = first_sentence_in_scope(model);
  if (!sentence) return;
  // The message names the side where the value should lie, the reverse of the configured
  // direction. The comparison above used unrounded numbers, so 104.999 against 105 prints as
  // 105.00 on both sides.
  context.report(EngineFinding{
      .message = fmt::format("{} is {:.2f} across the document; human legal prose typically sits {} {:.2f}.",
                             metric_label(settings_.metric), *value, above ? "below" : "above", limit),
      .span = *sentence,
  });
}

// The document's first sentence would do for the text and all scopes, but a
// prose rule's finding there is dropped when the document opens with a heading
// or a citation sentence, so the span is the first sentence the scope keeps.
std::optional<Span> StatisticalEngine::first_sentence_in_scope(const TextModel& model) const {
  // Scope decides only where the finding is placed; the metric's value was computed over the
  // sentences of all non-code blocks, headings included.
  for (const Block& block : model.blocks()) {
    if (block.kind == BlockKind::Code) continue;
    const bool prose_block = block.kind == BlockKind::Paragraph || block.kind == BlockKind::ListItem;
    if (rule_.scope == Scope::Prose && !prose_block) continue;
    for (const Sentence& sentence : block.sentences) {
      // When each sentence of a prose block starts with a citation, the search moves on to the
      // next block.
      if (rule_.scope != Scope::Prose || !sentence.starts_with_citation) return Span{sentence.start, sentence.end};
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::core
