/*
 * Carries a rule's judging instructions from its definition to the judge pass, without matching
 * any text. build_inferential_engine checks the definition and stores a JudgeSpec in the engine;
 * collect_judge_specs copies the specs out of a list of engines, judge_spec_refs points into those
 * copies, and the two filters split the pointers by granularity. The copies must therefore outlive
 * every list of references made from them.
 */
#include "core/engines/inferential.h"

#include <string>
#include <utility>

#include "core/unicode.h"

namespace quorvel::core {

namespace {

Granularity granularity_of(const RuleDef& def) {
  // Validation has refused every other text, so anything but these two
  // (and an absent key) means sentence.
  if (def.granularity == "paragraph") return Granularity::Paragraph;
  if (def.granularity == "document") return Granularity::Document;
  return Granularity::Sentence;
}

JudgeSpecRefs filter_specs(const JudgeSpecRefs& specs, bool document) {
  JudgeSpecRefs out;
  for (const JudgeSpec* spec : specs) {
    // Comparing the two booleans lets one loop serve both halves: with document false, sentence
    // and paragraph specs are kept. Every spec lands in exactly one half.
    if ((spec->granularity == Granularity::Document) == document) out.push_back(spec);
  }
  return out;
}

}  // namespace

InferentialEngine::InferentialEngine(Rule rule, JudgeSpec spec) : rule_(std::move(rule)), spec_(std::move(spec)) {}

// Checks nothing itself: an absent rubric becomes an empty one here, and the builder refuses that
// case beforehand.
JudgeSpec make_judge_spec(const Rule& rule, const RuleDef& def) {
  return JudgeSpec{
      .rule_id = rule.id,
      .rubric = def.rubric.value_or(""),
      .flag_examples = def.flag_examples,
      .pass_examples = def.pass_examples,
      .severity = rule.severity,
      .granularity = granularity_of(def),
  };
}

EngineBuild build_inferential_engine(Rule rule, const RuleDef& def, std::string_view source_path) {
  const std::string path(source_path);
  // A rubric of nothing but white space gets the same error as an absent one.
  if (!def.rubric || is_blank(*def.rubric)) return fail(RuleLoadError::missing_field(path, "rubric"));
  if (def.flag_examples.size() < 3) {
    return fail(RuleLoadError::invalid(
        path, "flag_examples",
        "an inferential rule needs at least 3 flag_examples — found " + std::to_string(def.flag_examples.size())));
  }
  if (def.pass_examples.size() < 3) {
    return fail(RuleLoadError::invalid(
        path, "pass_examples",
        "an inferential rule needs at least 3 pass_examples — found " + std::to_string(def.pass_examples.size())));
  }
  // Tests the severity text of the definition, not rule.severity, which is what the spec carries.
  if (def.severity == "error") {
    return fail(RuleLoadError::invalid(path, "severity",
                                       "\"error\" is too severe for an inferential rule — judge findings are "
                                       "advisory; use warning or suggestion"));
  }
  // Must precede the next line, which moves rule away while the spec still needs its id and
  // severity.
  JudgeSpec spec = make_judge_spec(rule, def);
  return std::unique_ptr<RuleEngine>(std::make_unique<InferentialEngine>(std::move(rule), std::move(spec)));
}

// The copied rule may carry another severity than the one the spec was built with, so id and
// severity are taken from it again; rubric, examples and granularity stay as built.
std::unique_ptr<RuleEngine> InferentialEngine::for_lint(Rule rule) const {
  JudgeSpec spec = spec_;
  spec.rule_id = rule.id;
  spec.severity = rule.severity;
  return std::make_unique<InferentialEngine>(std::move(rule), std::move(spec));
}

std::optional<RuleJudgeSpec> engine_judge_spec(const RuleEngine& engine) {
  const JudgeSpec* spec = engine.judge_spec();
  if (spec == nullptr) return std::nullopt;
  const Rule& rule = engine.rule();
  return RuleJudgeSpec{.intent = rule.intent, .scope = rule.scope, .spec = *spec};
}

std::vector<RuleJudgeSpec> collect_judge_specs(const std::vector<std::unique_ptr<RuleEngine>>& engines) {
  std::vector<RuleJudgeSpec> out;
  for (const std::unique_ptr<RuleEngine>& engine : engines) {
    if (std::optional<RuleJudgeSpec> spec = engine_judge_spec(*engine)) out.push_back(std::move(*spec));
  }
  return out;
}

JudgeSpecRefs judge_spec_refs(const std::vector<RuleJudgeSpec>& specs) {
  JudgeSpecRefs out;
  out.reserve(specs.size());
  // Stores the address of an element's member, so adding to or destroying `specs` afterwards can
  // leave the pointers dangling.
  for (const RuleJudgeSpec& spec : specs) out.push_back(&spec.spec);
  return out;
}

JudgeSpecRefs section_judge_specs(const JudgeSpecRefs& specs) { return filter_specs(specs, false); }

JudgeSpecRefs document_judge_specs(const JudgeSpecRefs& specs) { return filter_specs(specs, true); }

}  // namespace quorvel::core
