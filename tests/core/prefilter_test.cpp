/*
 * Checks that scanning a text for literals first never changes what lint reports. The main test
 * builds a registry of built-in and deliberately awkward rules, generates random documents from a
 * seed, and lints each one with the prefilter and with it disabled, demanding equal findings and
 * scores. Around it, smaller tests pin the steps the scan rests on: which patterns are admitted,
 * which literals a match must contain, which patterns a text marks, and what happens when a
 * registry's rules change after its prefilter was built.
 */
#include "core/prefilter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/builtin_package.h"
#include "core/lint.h"
#include "core/package.h"
#include "support/rule_fixtures.h"

namespace quorvel::core {
namespace {

TEST(Prefilterable, KeepsOutWhatTheScanCouldGetWrong) {
  struct Case {
    const char* pattern;
    bool expected;
  };
  // Inline i and u flags are accepted, while m, s and x are not. Repeating a group is fine as long
  // as its body is fixed text, as in "(?:very )+", but not when the body repeats or branches
  // itself. A quoted run must be closed: "\\Qa+b\\E" passes and "\\Qa" does not.
  const Case cases[] = {
      {"(?i)\\bhereby\\b", true},
      {"\\b(?:in order|so as) to\\b", true},
      {"shall(?i) not", true},
      {"(?i:pursuant)(?-i:To)", true},
      {"(?<word>\\w+)ly", true},
      {"(?u)\\p{Lu}\\w+", true},
      {"\\Qa+b\\E", true},
      {"(?:\\s+and)+", false},  // a repeated group that repeats inside
      {"(a+)+$", false},
      {"(?:a|b)*c", false},
      {"(?:very )+", true},
      {"(?=x)y", false},
      {"(?<!not )good", false},
      {"(\\w+) \\1", false},
      {"(?P=w)", false},
      {"(?m)^item", false},
      {"(?s)a.b", false},
      {"(?x) a b", false},
      {"(?>a+)b", false},
      {"(*UCP)a", false},
      {"\\Ka", false},
      {"\\Ga", false},
      {"[[:alpha:]]+", false},
      {"\\Qa", false},
      {"(a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(prefilterable(c.pattern), c.expected) << c.pattern;
}

// Rules whose patterns lean on what the scan and PCRE2 could disagree about:
// letter case inside and outside inline flags, Unicode properties and letters
// with more than one case partner, word boundaries next to marks and
// connectors, anchors at block edges, lookarounds, back-references and
// patterns that can match empty.
const char* const kUnusualPatterns[] = {
    "(?i)k", "s", "(?i)straße", "(?i)σίσυφος", "(?i)ǆ", "İ", "(?i)ı", "(?i)æ", "\\x{212A}", "ſ",
    "\\bnot\\b", "\\Bing\\b", "\\w+ing\\b", "é", "e\\x{301}", "\\s\\s", "\\s+\\.", "\\d{2,}",
    "[^\\x00-\\x7F]+", ".", "\\p{Lu}\\p{Ll}+", "\\p{Greek}+", "\\p{Zs}", "\\p{Pc}", "\\W\\W",
    "(?i:hereby|herein)", "shall(?i) NOT", "(?i)shall(?-i) NOT", "^\\w+", "\\w+$", "^$", "\\A\\w", "\\w\\z",
    "(?<=the )agreement", "(?<!\\w)party", "party(?=\\.)", "\\b(\\w+) \\1\\b", "x*", "(?:a|)", "\\b",
    "(?m)^party", "(?s)a.b", "(?x) here by", "(?<w>\\w+)ly", "(?:very )+", "[a-z]{3}ed",
    "(?i)[à-ÿ]+", "[[:upper:]]+", "(?i)ΣΑΣ", "‿", "\\h", "\\v", "\\R", "\\X", "a\\Kb",
    "(?i)the lion['’]s", "\\Qok.\\E", "[ab]{2}", "testi?ng", "a{2,3}b", "(?i)ǅ\\w", "(?i:k)elvin",
    "(?i)\\x{17F}tra", "it['’]s", "\\x{2019}", "(?i)na[iï]ve", "caf(?:e|é)", "\\bver(?-i)y\\b", "[.]",
};

// Inside YAML single quotes a backslash is an ordinary character and a quote is written twice, so
// a regex passes through with just its quotes doubled: it['’]s becomes 'it[''’]s'.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The built-in rules and one package per unusual pattern (a phrase rule with
// a fix, and a density rule that reports from its first match).
RuleRegistry unusual_registry() {
  RuleRegistry registry = load_builtin_package();
  // Besides the phrase rule, which every package has, the index picks the company it keeps: a
  // remainder of 0 adds the density rule, 1 the rule with an allow_context, and 2 nothing. Package
  // u4, for example, holds p and a.
  for (std::size_t i = 0; i < std::size(kUnusualPatterns); ++i) {
    const std::string pattern = single_quoted(kUnusualPatterns[i]);
    const std::string phrase = fmt::format(
        "id: p\nengine: phrase\nscope: all\npatterns:\n  - pattern: {}\n    fix: Fixed\n  - zzqq\n", pattern);
    const std::string density = fmt::format("id: d\nengine: density\nthreshold: 0\npatterns: [{}]\n", pattern);
    const std::string allowed = fmt::format(
        "id: a\nengine: phrase\nscope: text\npatterns: [{}]\nallow_context:\n  pattern: 'ok'\n  window: 3\n",
        pattern);
    std::vector<RuleSource> sources = {RuleSource{.path = "u/p.md", .text = phrase}};
    if (i % 3 == 0) sources.push_back(RuleSource{.path = "u/d.md", .text = density});
    if (i % 3 == 1) sources.push_back(RuleSource{.path = "u/a.md", .text = allowed});
    // The index in the package name keeps the rules apart, as all packages reuse the ids p, d and
    // a.
    auto package = load_package_files(fmt::format("u{}", i), sources);
    // A package that does not load is passed over, so a pattern the loader turns down takes no
    // part in the comparison; one that loads must also be added without error.
    if (package) {
      EXPECT_TRUE(add_package(registry, std::move(package).value()));
    }
  }
  return registry;
}

// Prose from the built-in rules' own examples mixed with plain words, letters
// of other scripts and the characters the patterns above single out, in
// random letter case, laid out as paragraphs, quotes, lists, tables and code.
class TextMaker {
 public:
  TextMaker(const RuleRegistry& registry, unsigned seed) : random_(seed) {
    // Taking phrases from the registry's own examples, the bad ones included, gives the rules
    // something to report. Random words alone would seldom do so, and two empty results would
    // agree without proving much.
    for (const RuleEntry& entry : registry.entries) {
      for (const RuleExample& example : entry.def.examples) {
        phrases_.push_back(example.bad);
        phrases_.push_back(example.good);
      }
    }
  }

  std::string text() {
    std::string out;
    const int blocks = pick(10) + 2;
    for (int b = 0; b < blocks; ++b) {
      switch (pick(6)) {
        case 0: out += "> " + sentences(); break;
        case 1: out += "- " + sentences() + "\n- " + sentences(); break;
        case 2: out += "| " + words(3) + " | " + words(2) + " |\n|---|---|\n| " + words(2) + " | " + words(3) + " |"; break;
        case 3: out += "```\n" + sentences() + "\n```"; break;
        case 4: out += "# " + words(4); break;
        default: out += sentences(); break;
      }
      // One block in four is followed by a single newline, so that it may run into the next one
      // instead of ending at a blank line.
      out += pick(4) == 0 ? "\n" : "\n\n";
    }
    return out;
  }

 private:
  // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's algorithm
  // open, and a seed may therefore yield other text with another standard library.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // A quarter of the calls raise the text, a quarter lower it and half leave it alone. It works
  // byte by byte, which in the default "C" locale changes ASCII letters only: "café" becomes
  // "CAFé" and the bytes of "é" stay whole. The cast to unsigned char is needed because a negative
  // value is undefined for these functions.
  std::string recased(std::string text) {
    switch (pick(4)) {
      case 0:
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
      case 1:
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        break;
      default: break;
    }
    return text;
  }

  std::string words(int count) {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // without the break, the "e" of "elvin" would become part of the escape before it.
    static const char* const kWords[] = {
        "the", "party", "agreement", "shall", "not", "hereby", "Kelvin", "K", "\xE2\x84\xAA" "elvin", "ſtraße", "STRASSE", "Straße",
        "café", "cafe\xCC\x81", "naïve", "ΣΊΣΥΦΟΣ", "σίσυφος", "ǅ", "İstanbul", "ırmak", "Æsir", "æon",
        "a\xE2\x80\xBF" "b", "ok", "so\xC2\xA0that", "x\xE2\x80\x83y", "12", "2026", "testing", "ab", "a",
        "very", "very very", "aaab", "here by", "item", "ok.", "wording", "ed", "on-going", "naming",
    };
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += pick(8) == 0 ? "  " : " ";
      // The emptiness test guards pick, which cannot draw from zero phrases.
      out += pick(3) == 0 && !phrases_.empty() ? recased(phrases_[pick(static_cast<int>(phrases_.size()))])
                                               : recased(kWords[pick(static_cast<int>(std::size(kWords)))]);
    }
    return out;
  }

  std::string sentences() {
    std::string out;
    const int count = pick(4) + 1;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += " ";
      out += words(pick(8) + 1);
      out += pick(3) == 0 ? "." : (pick(2) == 0 ? "!" : ".  ");
    }
    return out;
  }

  // Every pick advances this one generator, so adding or removing a draw changes all the text that
  // follows it for a given seed.
  std::mt19937 random_;
  std::vector<std::string> phrases_;
};

TEST(Prefilter, FindsWhatThePlainLintFinds) {
  const RuleRegistry registry = unusual_registry();
  // Copied before anything is built, so both registries hold the same rules and differ only in the
  // switch set next.
  RuleRegistry plain = registry;
  plain.prefilter.enabled = false;
  const std::shared_ptr<const Prefilter> prefilter = registry_prefilter(registry);
  ASSERT_NE(prefilter, nullptr);
  // Without a floor here, the comparison below could pass while nearly every pattern bypassed the
  // scan.
  ASSERT_GT(prefilter->scanned_count(), 80U);  // most patterns go through the scan
  EXPECT_LT(prefilter->scanned_count(), prefilter->slot_count());
  ASSERT_EQ(registry_prefilter(plain), nullptr);

  for (unsigned seed = 1; seed <= 200; ++seed) {
    TextMaker maker(registry, seed);
    const std::string text = maker.text();
    for (const bool markdown : {false, true}) {
      SCOPED_TRACE(fmt::format("seed {} markdown {}:\n{}", seed, markdown, text));
      const LintOptions options{.markdown = markdown};
      const LintResult expected = lint_text(text, options, plain);
      const LintResult got = lint_text(text, options, registry);
      // The first difference ends the test, as the trace already prints the whole document that
      // caused it.
      ASSERT_EQ(got.findings, expected.findings);
      ASSERT_EQ(got.score, expected.score);
    }
  }
}

TEST(Prefilter, MarksAPatternOnlyWhereAllItsLiteralsAre) {
  const RuleRegistry registry = testing::rules_from(
      {"id: a\nengine: phrase\npatterns: ['(?i)\\bis\\s+\\w+ed\\b', '(?i)kelvin', 'x*']\n"});
  const std::shared_ptr<const Prefilter> prefilter = registry_prefilter(registry);
  ASSERT_NE(prefilter, nullptr);
  ASSERT_EQ(prefilter->slot_count(), 3U);
  EXPECT_EQ(prefilter->scanned_count(), 2U);  // "x*" can match anywhere
  // One scan object serves all the rows, so marks must not carry over: "it is denied" sets the
  // first slot, and "it IS" right after it has to clear it.
  PrefilterScan scan(*prefilter);
  struct Case {
    const char* text;
    std::vector<int> marks;
  };
  // A mark says that a pattern may match, not that it does. The first pattern needs both "is" and
  // "ed" somewhere in the text, in any letter case; the third has no literal to look for and stays
  // marked even for an empty text.
  const Case cases[] = {
      {"it is denied", {1, 0, 1}},
      {"it IS", {0, 0, 1}},             // "ed" is missing
      {"reed", {0, 0, 1}},              // "is" is missing
      {"\xE2\x84\xAA" "ELVIN", {0, 1, 1}},  // the Kelvin sign is a "k"
      {"", {0, 0, 1}},
  };
  for (const Case& c : cases) {
    scan.scan(c.text);
    const std::vector<int> marks(scan.marks(), scan.marks() + 3);
    EXPECT_EQ(marks, c.marks) << c.text;
  }
}

// The outer list holds sets that must all be present, and within a set one literal is enough.
// "think(?:ing)? outside" needs both "think" and " outside", because the optional part separates
// them, while "[ab]c|d" needs just one of "ac", "bc" and "d".
TEST(RequiredLiterals, AreWhatEveryMatchContains) {
  using Sets = std::vector<std::vector<std::string>>;
  struct Case {
    const char* pattern;
    Sets expected;
  };
  const Case cases[] = {
      {"(?i)\\bHereby\\b", {{"hereby"}}},
      {"\\b(?:in order|so as) to\\b", {{"in order to", "so as to"}}},
      {"think(?:ing)? outside", {{" outside"}, {"think"}}},
      {"[ab]c|d", {{"ac", "bc", "d"}}},
      {"[^a]bc[a-z]", {{"bc"}}},
      {"colou?r", {{"colo"}, {"r"}}},
      {"a{2,}b", {{"a"}, {"b"}}},
      {"\\Qa+b\\E", {{"a+b"}}},
      {"(?i)the lion['’]s", {{"the lion's", "the lion’s"}}},
      {"été", {{"été"}}},
      {"(?i)été", {{"t"}}},  // "é" also matches "É"
      {"\\x{212A}|\\x{17F}", {{"k", "s"}}},
      {"x*", {}},
      {"(?:a|)", {}},
      {"\\w+ly", {{"ly"}}},
      {"a{,3}", {}},     // PCRE2 versions read "{,3}" differently
      {"(?=x)y", {}},    // not prefilterable at all
      {"(a", {}},
  };
  for (const Case& c : cases) {
    Sets got = required_literals(c.pattern);
    Sets expected = c.expected;
    // Only the order of the sets is levelled out; the literals inside a set have to come in the
    // order listed.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.pattern;
  }
}

TEST(Prefilter, EngineWhosePatternsChangedIsNotPrefiltered) {
  RuleRegistry registry = testing::rules_from({"id: a\nengine: phrase\npatterns: [alpha]\n"});
  // Built against the first rules, then the entry is swapped behind its back.
  ASSERT_NE(registry_prefilter(registry), nullptr);
  RuleRegistry other = testing::rules_from({"id: a\nengine: phrase\npatterns: [beta]\n"});
  // Only the entries are replaced, so the registry still holds what was built for "alpha". The
  // text "beta" lacks that literal, and trusting the old marks would skip the rule and lose its
  // finding.
  registry.entries = std::move(other.entries);
  const LintResult result = lint_text("beta", {}, registry);
  ASSERT_EQ(result.findings.size(), 1U);
  EXPECT_EQ(result.findings[0].span, (Span{0, 4}));
}

}  // namespace
}  // namespace quorvel::core
