// The judge pass as the core sees it: the request it sends for one section of
// the text (JudgeChunk), the findings a judge answers with (JudgeFinding), and
// the three things the caller lends for one lint: the Judge itself, an
// optional JudgeCache of earlier answers, and a JudgeProgress callback. The
// model clients, the on-disk cache and the spinner implement them elsewhere;
// the core never knows which model answers or how answers are stored.
//
//   class FakeJudge final : public Judge {
//     std::string model_id() override { return "fake"; }
//     Result<std::vector<JudgeFinding>, JudgeError> judge_chunk(const JudgeChunk& c) override {
//       return std::vector<JudgeFinding>{{.rule = c.rule_ids[0], .quote = "shall", .confidence = 0.9F}};
//     }
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/types.h"

namespace quorvel::core {

// One request to the judge: a section of the linted text with every rule
// judged on it.
struct JudgeChunk {
  std::string text;                   // the linted text over `span`
  std::vector<std::string> rule_ids;  // in spec order
  std::string prompt;                 // what the judge is sent
  std::string digest;                 // 64 lower-case hex: the text and the rules judged on it
  Span span;
  bool operator==(const JudgeChunk&) const = default;
};

// One element of a judge answer. The JSON keys of answers and cache files are
// the field names.
struct JudgeFinding {
  std::string rule;   // the rule id the model names
  std::string quote;  // meant to be copied from the section
  std::string explanation;
  float confidence = 0.0F;  // meant to lie in 0.0 to 1.0
  std::optional<std::string> suggested_rewrite;
  bool operator==(const JudgeFinding&) const = default;
};

enum class JudgeErrorKind : std::uint8_t {
  Backend,   // the chat call failed
  BadReply,  // the reply had no text or no finding list
};

// The failure of one judge call. The core retries once and counts it; it never
// shows or inspects the message.
struct JudgeError {
  JudgeErrorKind kind = JudgeErrorKind::Backend;
  std::string message;
  bool operator==(const JudgeError&) const = default;
};

using JudgeAnswer = std::vector<JudgeFinding>;

class Judge {
 public:
  virtual ~Judge() = default;
  // Names the model; used only inside the cache key. May block.
  virtual std::string model_id() = 0;
  // Judges the chunk by its prompt. May block.
  virtual Result<JudgeAnswer, JudgeError> judge_chunk(const JudgeChunk& chunk) = 0;
};

// Earlier answers by key. A failed read is a miss and a failed write is
// dropped; the core relies only on a get after a put with the same key
// possibly returning that answer.
class JudgeCache {
 public:
  virtual ~JudgeCache() = default;
  virtual std::optional<JudgeAnswer> get(std::string_view key) = 0;
  virtual void put(std::string_view key, const JudgeAnswer& answer) = 0;
};

// Called with (done, total): once with (0, total) before the first chunk, then
// after every chunk, however it ended. Called on the linting thread.
using JudgeProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace quorvel::core
