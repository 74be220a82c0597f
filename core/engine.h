// The interface every compiled rule answers, and the context its steps report
// into. Dispatch builds one engine per enabled rule for a lint, walks the
// document block by block, sentence by sentence and token by token, calls each
// engine's steps by its granularity, and drops the engines when the lint ends.
//
//   class PhraseEngine final : public RuleEngine { ... };
//   void check_paragraph(const Block& b, EngineContext& ctx) override {
//     ctx.report(EngineFinding{.message = "...", .span = {s, e}});
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/rule.h"
#include "core/types.h"

namespace quorvel::core {

struct JudgeSpec;

// Which steps dispatch calls. Not named Granularity: that is the unit an
// inferential rule is judged by (core/rule_kinds.h), and both live in this
// namespace.
struct GranularityFlags {
  bool token = false;
  bool sentence = false;
  bool paragraph = false;
  bool document = false;
  bool operator==(const GranularityFlags&) const = default;
};

struct EngineContext;

// Takes what the engine being called has reported so far off its context.
class FindingSink {
 public:
  virtual void take(EngineContext& context) = 0;  // leaves context.findings empty

 protected:
  ~FindingSink() = default;
};

// One per dispatch, reused for every call.
struct EngineContext {
  std::string_view text;  // the whole document
  std::uint64_t word_count = 0;
  // The threshold override of the engine being called; set before every call.
  std::optional<double> threshold;
  // What the engine being called reports; emptied after every call.
  std::vector<EngineFinding> findings;
  // Problems the engine being called met that the user should hear about, such
  // as a pattern that hit the regex match limit; worded without the
  // "quorvel: warning: " prefix. Emptied after every call, like `findings`.
  std::vector<std::string> warnings;
  // For the engine being called, one mark per pattern of its block_patterns():
  // zero where the block at hand holds no match of that pattern. Null when
  // every pattern may match.
  const std::uint8_t* pattern_marks = nullptr;
  bool may_match(std::size_t pattern) const { return pattern_marks == nullptr || pattern_marks[pattern] != 0; }
  // Whether the block check_paragraph is called for is all ASCII, when known.
  SubjectKind block_kind = SubjectKind::Unknown;
  // Where dispatch takes the findings as they come, a batch at a time, so a
  // call that reports a great many (one long block of them) never holds them
  // all here at full size. None when the caller reads `findings` after the call.
  FindingSink* sink = nullptr;

  // How engines report: adds the finding to `findings`, and hands a full
  // batch to the sink.
  void report(EngineFinding finding) {
    findings.push_back(std::move(finding));
    if (sink != nullptr && findings.size() >= kReportBatch) sink->take(*this);
  }
  static constexpr std::size_t kReportBatch = 256;
};

class RuleEngine {
 public:
  virtual ~RuleEngine() = default;

  // The engine's own copy of its rule, severity override applied.
  virtual const Rule& rule() const = 0;
  virtual GranularityFlags granularity() const = 0;
  virtual void check_token(const Token& token, EngineContext& context) {}
  virtual void check_sentence(const Sentence& sentence, EngineContext& context) {}
  // Called for a block before its sentences.
  virtual void check_paragraph(const Block& block, EngineContext& context) {}
  // Called once after the last block, with the whole document.
  virtual void finish(const TextModel& model, EngineContext& context) {}
  // The judge specification of an inferential rule; none for the local engines.
  virtual const JudgeSpec* judge_spec() const { return nullptr; }
  // A fresh engine for one lint that carries `rule` (its severity override
  // applied), shares what this one compiled and starts with none of its
  // per-lint state; none when the engine cannot be shared, and dispatch then
  // builds a new one from the rule's definition.
  virtual std::unique_ptr<RuleEngine> for_lint(Rule rule) const { return nullptr; }
  // The patterns check_paragraph searches whole blocks with, in the order of
  // the context's pattern marks. Dispatch may tell the engine that one cannot
  // match in a block; a pattern that would then still find a match there is a
  // broken invariant. Where none of them can match, dispatch skips the
  // engine's check_paragraph for the block, so an engine that has them does
  // all its block work through them. Empty for an engine that works otherwise.
  virtual std::vector<const Regex*> block_patterns() const { return {}; }
};

}  // namespace quorvel::core
