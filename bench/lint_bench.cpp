// lint_text with the whole built-in package on generated legal-style Markdown
// of about 100 KB, 1 MB and 10 MB: headings, paragraphs, lists, citations, em
// dashes, hedges, legalese and clichés, so that every kind of rule fires. The
// pipeline is linear, so 10 MB should cost about ten times 1 MB.
//
//   build/release/bench/quorvel_bench --benchmark_filter=BM_LintText
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/builtin_package.h"
#include "core/lint.h"
#include "core/prefilter.h"
#include "core/registry.h"

namespace {

constexpr std::array<const char*, 24> kSentences = {
    "The court relied on Smith v. Jones, 410 U.S. 113 (1973), and denied the motion.",
    "Perhaps the claim is arguably strong, but the record is thin.",
    "The parties—both represented by counsel—agreed to a stay.",
    "Pursuant to the agreement, the fee hereinafter described is due within 30 days.",
    "It is important to note that the statute does not apply to pages 10–12 of the exhibit.",
    "The motion was denied by the court and the appeal was dismissed.",
    "Due to the fact that the deadline passed, the clerk refused the filing.",
    "The witness testified credibly about the events of March 3.",
    "See Roe v. Wade, 410 U.S. 113, 120 (1973); cf. Doe v. Bolton, 410 U.S. 179 (1973).",
    "Moreover, the defendant failed to preserve the objection.",
    "The contract is null and void because the consideration failed.",
    "We should delve into the landscape of remedies available to the tenant.",
    "The remedy (which the court ordered) was very significantly delayed.",
    "The rule is clear, simple, and fair to every party involved.",
    "The plaintiffs are Alice, Bob and Carol, each a resident of the county.",
    "Notwithstanding the foregoing, the clause covers, inter alia, indemnity.",
    "The settlement was low-hanging fruit for the plaintiff.",
    "Generally speaking, the agency is likely to defer to the regional office.",
    "The court—wisely—paused before it ruled on the demurrer.",
    "We leverage a robust framework to facilitate discovery in order to save time.",
    "The judgment was not only wrong but also harmful to the class.",
    "The appellant utilized every available remedy before filing.",
    "The board will meet on Tuesday.",
    "The court, having reviewed the extensive submissions and the voluminous record developed over three years "
    "of contentious litigation, and having heard four hours of oral argument on the competing motions, concludes "
    "that genuine disputes of material fact preclude judgment for either side at this stage.",
};

constexpr std::array<const char*, 4> kHeadings = {"Background", "Standard of Review", "Discussion", "Conclusion"};

// A small linear congruential generator: the same document on every run.
class Picker {
 public:
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

std::string generate_document(std::size_t size) {
  std::string text;
  text.reserve(size + 4096);
  Picker pick;
  for (std::size_t paragraph = 0; text.size() < size; ++paragraph) {
    if (paragraph % 6 == 0) text += std::string("## ") + kHeadings[pick.next(kHeadings.size())] + "\n\n";
    if (paragraph % 4 == 3) {
      for (std::uint32_t i = 0, items = 2 + pick.next(3); i < items; ++i) {
        text += std::string("- ") + kSentences[pick.next(kSentences.size())] + "\n";
      }
      text += "\n";
      continue;
    }
    for (std::uint32_t i = 0, sentences = 3 + pick.next(5); i < sentences; ++i) {
      if (i > 0) text += ' ';
      text += kSentences[pick.next(kSentences.size())];
    }
    text += "\n\n";
  }
  return text;
}

// The registry's prefilter is built before the clock starts, as for every lint
// after the first few megabytes a registry has linted.
void BM_LintText(benchmark::State& state) {
  const std::string text = generate_document(static_cast<std::size_t>(state.range(0)));
  const quorvel::core::RuleRegistry registry = quorvel::core::load_builtin_package();
  benchmark::DoNotOptimize(quorvel::core::registry_prefilter(registry));
  const quorvel::core::LintOptions options{.markdown = true};
  std::size_t findings = 0;
  for (auto _ : state) {
    quorvel::core::LintResult result = quorvel::core::lint_text(text, options, registry);
    findings = result.findings.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_LintText)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// The same lints with the block prefilter turned off, so every pattern
// searches every block: the cost the prefilter saves.
void BM_LintTextUnfiltered(benchmark::State& state) {
  const std::string text = generate_document(static_cast<std::size_t>(state.range(0)));
  quorvel::core::RuleRegistry registry = quorvel::core::load_builtin_package();
  registry.prefilter.enabled = false;
  const quorvel::core::LintOptions options{.markdown = true};
  for (auto _ : state) {
    quorvel::core::LintResult result = quorvel::core::lint_text(text, options, registry);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LintTextUnfiltered)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// Building the prefilter of the built-in rules, which the first lint of a
// registry pays once.
void BM_BuildPrefilter(benchmark::State& state) {
  const quorvel::core::RuleRegistry registry = quorvel::core::load_builtin_package();
  for (auto _ : state) {
    quorvel::core::RuleRegistry fresh = registry;
    fresh.prefilter.cache = std::make_shared<quorvel::core::PrefilterCache>();
    benchmark::DoNotOptimize(quorvel::core::registry_prefilter(fresh));
  }
}
BENCHMARK(BM_BuildPrefilter)->Unit(benchmark::kMillisecond);

// Ten lints of the same 100 KB text with one registry, as the interactive
// terminal lints again on every change: what one lint costs once the registry
// is loaded.
void BM_TenLintsOneRegistry(benchmark::State& state) {
  const std::string text = generate_document(100 << 10);
  const quorvel::core::RuleRegistry registry = quorvel::core::load_builtin_package();
  const quorvel::core::LintOptions options{.markdown = true};
  for (auto _ : state) {
    for (int lint = 0; lint < 10; ++lint) {
      quorvel::core::LintResult result = quorvel::core::lint_text(text, options, registry);
      benchmark::DoNotOptimize(result);
    }
  }
}
BENCHMARK(BM_TenLintsOneRegistry)->Unit(benchmark::kMillisecond);

}  // namespace
