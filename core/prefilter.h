// The block prefilter: the literal text every match of a block pattern must
// contain, for all the block patterns of a registry's built engines, in one
// Aho-Corasick automaton, so a block is scanned once for all of them and PCRE2
// runs only for the patterns whose literals are there. PCRE2 stays the matcher
// of record; the scan only ever rules matches out. A pattern the scan might get
// wrong (lookarounds, back-references, inline flags other than "i", nested
// repeats that can run into PCRE2's match limit) or that needs no literal at
// all (`\w+ly`, `x*`) is marked as able to match in every block.
//
//   std::shared_ptr<const Prefilter> prefilter = registry_prefilter(registry);
//   PrefilterScan scan(*prefilter);
//   scan.scan(block_text);
//   if (scan.marks()[slot + i] != 0) { /* run pattern i of the engine at `slot` */ }
#pragma once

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
// rule wrote it) has no match in a text: it holds only constructs whose
// meaning the literal reader knows.
bool prefilterable(std::string_view pattern);

// What every match of `pattern` contains: each inner list is a set of strings
// of which a match holds at least one, in the scan's folded form (ASCII
// letters in lower case, the Kelvin sign as "k" and the long s as "s"). Empty
// when the pattern is not prefilterable or needs no literal.
std::vector<std::vector<std::string>> required_literals(std::string_view pattern);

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

  // The automaton of every pattern, `rules` naming each rule's patterns.
  static Prefilter build(const std::vector<std::pair<std::string, std::vector<const Regex*>>>& rules);

  std::size_t slot_count() const;
  // The first slot of the rule's patterns, when the prefilter holds exactly
  // `patterns` for it.
  std::optional<std::size_t> slots_of(std::string_view rule_id, const std::vector<const Regex*>& patterns) const;
  // How many patterns the scan can rule out (the rest always run).
  std::size_t scanned_count() const;

  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The scanning state of one lint: one mark per slot, and what the last scan
// found of each pattern's literals.
class PrefilterScan {
 public:
  explicit PrefilterScan(const Prefilter& prefilter);
  PrefilterScan(const PrefilterScan&) = delete;
  PrefilterScan& operator=(const PrefilterScan&) = delete;
  ~PrefilterScan();

  // Marks the slots whose pattern may match in `text`, clearing the marks of
  // the previous scan.
  void scan(std::string_view text);
  const std::uint8_t* marks() const { return marks_.data(); }

 private:
  void found_set(std::uint32_t set);

  const Prefilter& prefilter_;
  std::vector<std::uint8_t> marks_;
  std::vector<std::uint32_t> marked_;     // slots the last scan marked
  std::vector<std::uint32_t> set_seen_;   // per literal set, the scan that last found it
  std::vector<std::uint32_t> slot_seen_;  // per slot, the scan its count belongs to
  std::vector<std::uint16_t> slot_sets_found_;
  std::uint32_t scan_number_ = 0;
};

// The lazily built prefilter a registry's lints share. Copies of a registry
// share it until its rules change (index_rules gives it a new one), and every
// lint checks each engine's patterns against it before trusting it.
struct PrefilterCache {
  std::once_flag once;
  std::shared_ptr<const Prefilter> prefilter;
};

// The prefilter of the registry's built engines, built now if it is not yet;
// null when the registry has it turned off. Building it costs less than a
// millisecond for the built-in rules, so the first lint builds it.
std::shared_ptr<const Prefilter> registry_prefilter(const RuleRegistry& registry);

}  // namespace quorvel::core
