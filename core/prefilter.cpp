#include "core/prefilter.h"

#include <hs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/fatal.h"
#include "core/registry.h"

namespace quorvel::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The escapes whose meaning PCRE2 and Vectorscan share in UTF-8 and Unicode
// property mode, besides escaped punctuation.
bool known_escape(char c) { return std::strchr("bBwWdDsSpPxtnrfeaQEAzZ", c) != nullptr; }

// A group being read: whether something inside repeats or alternates.
struct GroupState {
  bool varies = false;
};

constexpr unsigned kExactFlags = HS_FLAG_UTF8 | HS_FLAG_UCP | HS_FLAG_SINGLEMATCH;

// The flags Vectorscan takes `expression` with: exactly, else in prefilter
// mode, which widens what it cannot match exactly; none when it refuses both.
std::optional<unsigned> accepted_flags(const std::string& expression) {
  for (const unsigned flags : {kExactFlags, kExactFlags | HS_FLAG_PREFILTER}) {
    hs_expr_info_t* info = nullptr;
    hs_compile_error_t* error = nullptr;
    const hs_error_t rc = hs_expression_info(expression.c_str(), flags, &info, &error);
    if (error != nullptr) hs_free_compile_error(error);
    if (info != nullptr) std::free(info);
    if (rc == HS_SUCCESS) return flags;
  }
  return std::nullopt;
}

}  // namespace

bool prefilterable(std::string_view rule_pattern) { return scan_expression(rule_pattern).has_value(); }

std::optional<std::string> scan_expression(std::string_view rule_pattern) {
  const std::string pattern = engine_form(rule_pattern);
  // Word boundaries are left out: Vectorscan has none in Unicode mode, and
  // without an assertion a pattern only matches more.
  std::string out;
  out.reserve(pattern.size());
  std::size_t copied = 0;
  const std::size_t n = pattern.size();
  std::vector<GroupState> groups(1);
  bool in_class = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= n) return std::nullopt;
      const char e = pattern[++i];
      if (e == 'Q') {
        const std::size_t close = pattern.find("\\E", i + 1);
        if (close == std::string::npos) return std::nullopt;
        i = close + 1;
        continue;
      }
      const bool letter = (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
      if (is_digit(e) || (letter && !known_escape(e))) return std::nullopt;
      if (!in_class && (e == 'b' || e == 'B')) {
        out.append(pattern, copied, i - 1 - copied);
        copied = i + 1;
      }
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < n && (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
        return std::nullopt;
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
        if (i + 1 < n && pattern[i + 1] == '*') return std::nullopt;  // verbs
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
          if (opener == 0) return std::nullopt;
          i += 1 + opener;
        }
        groups.push_back({});
        break;
      }
      case ')': {
        if (groups.size() < 2) return std::nullopt;
        const bool varies = groups.back().varies;
        groups.pop_back();
        // A repeated group that itself repeats or alternates is where PCRE2
        // backtracks into its match limit; the limit's warning must not vanish
        // because the scan found nothing.
        if (i + 1 < n && (pattern[i + 1] == '*' || pattern[i + 1] == '+' || pattern[i + 1] == '{') && varies) {
          return std::nullopt;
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
  if (in_class || groups.size() != 1) return std::nullopt;
  out.append(pattern, copied, std::string::npos);
  return out;
}

struct Prefilter::Impl {
  hs_database_t* database = nullptr;
  hs_scratch_t* scratch = nullptr;  // the prototype every scan clones
  std::size_t slots = 0;
  std::size_t scanned = 0;
  std::vector<std::uint32_t> always;  // slots left out of the database
  std::unordered_map<std::string, RuleSlots> rules;
  ~Impl() {
    if (scratch != nullptr) hs_free_scratch(scratch);
    if (database != nullptr) hs_free_database(database);
  }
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
  struct Candidate {
    std::string expression;
    std::uint32_t slot = 0;
    unsigned flags = 0;
  };
  std::vector<Candidate> candidates;
  for (const auto& [id, patterns] : rules) {
    RuleSlots slots{.first = impl->slots};
    for (const Regex* regex : patterns) {
      const auto slot = static_cast<std::uint32_t>(impl->slots++);
      slots.patterns.push_back(regex->pattern());
      std::optional<std::string> expression = scan_expression(regex->pattern());
      const std::optional<unsigned> flags = expression ? accepted_flags(*expression) : std::nullopt;
      if (flags) {
        candidates.push_back(Candidate{.expression = std::move(*expression), .slot = slot, .flags = *flags});
      } else {
        impl->always.push_back(slot);
      }
    }
    impl->rules.emplace(id, std::move(slots));
  }
  // Should the database still refuse a pattern, it is compiled again without it.
  while (!candidates.empty()) {
    std::vector<const char*> expressions;
    std::vector<unsigned> flags;
    std::vector<unsigned> ids;
    for (const Candidate& candidate : candidates) {
      expressions.push_back(candidate.expression.c_str());
      flags.push_back(candidate.flags);
      ids.push_back(candidate.slot);
    }
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    const hs_error_t rc = hs_compile_multi(expressions.data(), flags.data(), ids.data(),
                                           static_cast<unsigned>(expressions.size()), HS_MODE_BLOCK, nullptr,
                                           &database, &error);
    if (rc == HS_SUCCESS) {
      impl->database = database;
      impl->scanned = candidates.size();
      break;
    }
    const int failed = error != nullptr ? error->expression : -1;
    hs_free_compile_error(error);
    if (failed < 0 || static_cast<std::size_t>(failed) >= candidates.size()) {
      // Not one pattern's fault (say, out of memory): everything runs.
      for (const Candidate& candidate : candidates) impl->always.push_back(candidate.slot);
      candidates.clear();
      break;
    }
    impl->always.push_back(candidates[static_cast<std::size_t>(failed)].slot);
    candidates.erase(candidates.begin() + failed);
  }
  if (impl->database != nullptr && hs_alloc_scratch(impl->database, &impl->scratch) != HS_SUCCESS) {
    fatal("Vectorscan scratch space allocates");
  }
  return Prefilter(std::move(impl));
}

struct PrefilterCallback {
  static int on_match(unsigned int id, unsigned long long /*from*/, unsigned long long /*to*/,
                      unsigned int /*flags*/, void* context) {
    auto* scan = static_cast<PrefilterScan*>(context);
    if (scan->marks_[id] == 0) {
      scan->marks_[id] = 1;
      scan->set_.push_back(id);
    }
    return 0;
  }
};

PrefilterScan::PrefilterScan(const Prefilter& prefilter)
    : prefilter_(prefilter), marks_(prefilter.slot_count(), 0) {
  const Prefilter::Impl& impl = prefilter.impl();
  for (std::uint32_t slot : impl.always) marks_[slot] = 1;
  if (impl.scratch != nullptr) {
    hs_scratch_t* scratch = nullptr;
    if (hs_clone_scratch(impl.scratch, &scratch) != HS_SUCCESS) fatal("Vectorscan scratch space allocates");
    scratch_ = scratch;
  }
}

PrefilterScan::~PrefilterScan() {
  if (scratch_ != nullptr) hs_free_scratch(static_cast<hs_scratch_t*>(scratch_));
}

bool PrefilterScan::scan(std::string_view text) {
  const Prefilter::Impl& impl = prefilter_.impl();
  for (std::uint32_t slot : set_) marks_[slot] = 0;
  set_.clear();
  for (std::uint32_t slot : impl.always) marks_[slot] = 1;
  if (impl.database == nullptr) return true;
  const hs_error_t rc = hs_scan(impl.database, text.data(), static_cast<unsigned>(text.size()), 0,
                                static_cast<hs_scratch_t*>(scratch_), &PrefilterCallback::on_match, this);
  if (rc == HS_SUCCESS) return true;
  std::fill(marks_.begin(), marks_.end(), 1);
  set_.clear();
  for (std::uint32_t slot = 0; slot < marks_.size(); ++slot) set_.push_back(slot);
  return false;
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
    cache.built = true;
  });
  return cache.prefilter;
}

std::shared_ptr<const Prefilter> prefilter_for_lint(const RuleRegistry& registry, std::uint64_t text_bytes) {
  if (!registry.prefilter.enabled || !registry.prefilter.cache) return nullptr;
  PrefilterCache& cache = *registry.prefilter.cache;
  const std::uint64_t before = cache.linted_bytes.fetch_add(text_bytes);
  if (!cache.built && before + text_bytes < kPrefilterBuildBytes) return nullptr;
  return registry_prefilter(registry);
}

}  // namespace quorvel::core
