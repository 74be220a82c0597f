// The block prefilter: every block pattern of a registry's built engines in one
// Vectorscan database, so a block is scanned once for all of them and PCRE2
// runs only for the patterns that can match there. PCRE2 stays the matcher of
// record; the scan only ever rules matches out. A pattern the scan might get
// wrong (lookarounds, back-references, inline flags other than "i", nested
// repeats that can run into PCRE2's match limit) or that Vectorscan cannot
// compile is marked as able to match in every block.
//
//   std::shared_ptr<const Prefilter> prefilter = registry_prefilter(registry);
//   PrefilterScan scan(*prefilter);
//   scan.scan(block_text);
//   if (scan.marks()[slot + i] != 0) { /* run pattern i of the engine at `slot` */ }
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/regex.h"

namespace quorvel::core {

struct RuleRegistry;

// Whether the scan may stand in for PCRE2 in telling that `pattern` (as the
// rule wrote it) has no match in a text.
bool prefilterable(std::string_view pattern);
// The expression the scan compiles for `pattern`, when it is prefilterable.
std::optional<std::string> scan_expression(std::string_view pattern);

class Prefilter {
 public:
  struct Impl;

  // Each rule's patterns take consecutive slots.
  struct RuleSlots {
    std::size_t first = 0;
    std::vector<std::string> patterns;  // as written, to check an engine against
  };

  explicit Prefilter(std::unique_ptr<Impl> impl);
  Prefilter(Prefilter&&) noexcept;
  ~Prefilter();

  // The database of every pattern, `rules` naming each rule's patterns.
  static Prefilter build(const std::vector<std::pair<std::string, std::vector<const Regex*>>>& rules);

  std::size_t slot_count() const;
  // The first slot of the rule's patterns, when the prefilter holds exactly
  // `patterns` for it.
  std::optional<std::size_t> slots_of(std::string_view rule_id, const std::vector<const Regex*>& patterns) const;
  // How many patterns the database holds (the rest always run).
  std::size_t scanned_count() const;

  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The scanning state of one lint: scratch space and one mark per slot.
class PrefilterScan {
 public:
  explicit PrefilterScan(const Prefilter& prefilter);
  PrefilterScan(const PrefilterScan&) = delete;
  PrefilterScan& operator=(const PrefilterScan&) = delete;
  ~PrefilterScan();

  // Marks the slots whose pattern may match in `text` (valid UTF-8), clearing
  // the marks of the previous scan. False when the scan failed; every slot is
  // then marked.
  bool scan(std::string_view text);
  const std::uint8_t* marks() const { return marks_.data(); }

 private:
  const Prefilter& prefilter_;
  void* scratch_ = nullptr;
  std::vector<std::uint8_t> marks_;
  std::vector<std::uint32_t> set_;  // slots the last scan marked
  friend struct PrefilterCallback;
};

// The lazily built prefilter a registry's lints share. Copies of a registry
// share it until its rules change (index_rules gives it a new one), and every
// lint checks each engine's patterns against it before trusting it.
struct PrefilterCache {
  std::once_flag once;
  std::shared_ptr<const Prefilter> prefilter;
  std::atomic<std::uint64_t> linted_bytes{0};
  std::atomic<bool> built{false};
};

// Building the database costs about as much as searching this many bytes
// without it, so the registry's lints build it only once they have read that
// much between them: a single small lint never pays for it.
inline constexpr std::uint64_t kPrefilterBuildBytes = 2 << 20;

// The prefilter of the registry's built engines, built now if it is not yet;
// null when the registry has it turned off.
std::shared_ptr<const Prefilter> registry_prefilter(const RuleRegistry& registry);
// The prefilter for a lint of `text_bytes`: built once the registry's lints,
// this one included, reach kPrefilterBuildBytes, and from then on for every
// lint; null before that.
std::shared_ptr<const Prefilter> prefilter_for_lint(const RuleRegistry& registry, std::uint64_t text_bytes);

}  // namespace quorvel::core
