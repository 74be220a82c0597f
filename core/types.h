// The records every part of the linter passes around: spans, the text model
// (core/text_model.h), findings with their fixes, and the result of one
// lint. Plain aggregates; functions beside them build and check them.
//
//   Finding f{.rule_id = "core/no-hedging", .span = {4, 9}, .message = "..."};
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_model.h"
#include "core/warning.h"

namespace quorvel::core {

// A byte range [start, end) of the linted UTF-8 text, on character boundaries.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Span&) const = default;
};

// The slice of `text` that `span` covers. A span that is reversed, runs past the
// text or cuts a character is a broken invariant and ends the process.
std::string_view span_text(Span span, std::string_view text);

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Suggestion = 2 };
enum class Tier : std::uint8_t { Static = 0, Statistical = 1, Inferential = 2 };
enum class Intent : std::uint8_t { Style = 0, Detection = 1 };
enum class Applicability : std::uint8_t { MachineApplicable = 0, MaybeIncorrect = 1 };

// The written forms: "error", "static", "detection", "machine-applicable"...
const char* severity_name(Severity severity);
const char* tier_name(Tier tier);
const char* intent_name(Intent intent);
const char* applicability_name(Applicability applicability);

struct FixEdit {
  Span range;  // an empty range inserts; an empty replacement deletes
  std::string replacement;
  bool operator==(const FixEdit&) const = default;
};

struct Fix {
  std::vector<FixEdit> edits;
  Applicability applicability = Applicability::MachineApplicable;
  bool operator==(const Fix&) const = default;
};

// Text that many records hold without a copy each: the trimmed line that is
// the excerpt of every finding on it, and a rule's id, message and suggestion,
// are stored once per lint, so memory stays linear in the document however
// many findings a long line or a busy rule draws. Compares and reads as the
// text it holds.
//
// One pointer to a block that holds a reference count and the text in one
// allocation; no text at all is a null pointer, so the empty text costs
// nothing. The count is atomic: findings are copied on other threads.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string_view text);
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT(google-explicit-constructor): a string is this text
  SharedText(const char* text) : SharedText(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~SharedText() { release(); }

  std::string_view view() const { return block_ ? std::string_view(block_->text(), block_->size) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  bool empty() const { return block_ == nullptr; }

  // A copy of the text, for the places that keep or change it.
  std::string str() const { return std::string(view()); }

  bool operator==(const SharedText& other) const { return block_ == other.block_ || view() == other.view(); }
  friend bool operator==(const SharedText& text, std::string_view other) { return text.view() == other; }
  friend bool operator==(const SharedText& text, const std::string& other) { return text.view() == other; }
  friend bool operator==(const SharedText& text, const char* other) { return text.view() == other; }
  auto operator<=>(const SharedText& other) const { return view() <=> other.view(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

 private:
  // Followed in the same allocation by `size` bytes of text.
  struct Block {
    std::atomic<std::size_t> references;
    std::size_t size;
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  };

  void retain() const noexcept {
    if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  Block* block_ = nullptr;
};
static_assert(sizeof(SharedText) == sizeof(void*));

// What an engine reports; dispatch adds the rule's id, severity, tier and intent.
struct EngineFinding {
  SharedText message;
  std::optional<SharedText> suggestion;
  std::optional<Fix> fix;
  std::optional<std::uint32_t> weight;
  Span span;
  bool operator==(const EngineFinding&) const = default;
};

struct Finding {
  SharedText rule_id;  // "package/name"
  Severity severity = Severity::Warning;
  Tier tier = Tier::Static;
  Intent intent = Intent::Detection;
  Span span;
  SharedText message;  // shared by the findings of a rule that say the same
  // Positions and excerpt are filled by scoring; lines and columns are 1-based,
  // columns in UTF-16 code units.
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::optional<std::uint64_t> end_line;
  std::optional<std::uint64_t> end_column;
  SharedText excerpt;  // the finding's first line, trimmed; shared by the findings on it
  std::optional<SharedText> suggestion;
  std::optional<std::uint32_t> weight;  // absent counts as 1
  std::optional<float> confidence;      // judge findings only
  std::optional<Fix> fix;
  bool operator==(const Finding&) const = default;
};

struct JudgeStats {
  std::uint64_t chunks = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t chunks_failed = 0;
  std::uint64_t grounded = 0;
  // Ordered by rule id, so every report is deterministic.
  std::map<std::string, std::uint64_t> hallucinated;
  bool operator==(const JudgeStats&) const = default;
};

struct LintResult {
  std::vector<Finding> findings;  // by span.start, then span.end
  std::uint64_t words = 0;
  std::uint64_t sentences = 0;
  std::int32_t score = 100;
  std::optional<JudgeStats> judge;
  // What the user should hear about this lint: each name in `enable` that
  // names no rule, and a pattern that hit the regex match limit (once per rule).
  Warnings warnings;
  bool operator==(const LintResult&) const = default;
};

}  // namespace quorvel::core
