/*
 * Runs mine_rules from a corpus to a written rule package against a scripted chat backend, then
 * checks the report text, the requests sent and the files on disk. Each test queues one answer in
 * a FakeBackend, collects the report in a StringReport and writes below its own temporary folder.
 * Together they cover a run with survivors, a run with none, a failing agent and control
 * characters in an answer. The expected counts rest on the exact text that corpus() builds, so a
 * change there also changes the literals in the tests.
 */
#include "learn/mine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "learn/generated_rule.h"
#include "learn/support/fake_backend.h"
#include "learn/support/learn_fixtures.h"

namespace quorvel::learn {
namespace {

namespace fs = std::filesystem;
using testing::corpus_file;
using testing::FakeBackend;
using testing::reply;
using testing::TempFolder;

class MineRules : public testing::TempFolder {
 protected:
  // 330 words in 33 sentences of ten; no dash, semicolon, list or formal term.
  std::vector<CorpusFile> corpus() const {
    std::string text;
    // The day number counts as a word, so a sentence has 11 words and the text 33 × 11 = 363, the
    // figure in the report. That clears the 300 words the statistics need and the 30 sentences the
    // sentence-length rule needs.
    for (int i = 0; i < 33; ++i) {
      text += "The clerk filed the papers with the court on day " + std::to_string(i) + ".";
      // Ends a paragraph after every third sentence, which gives 11 paragraphs.
      text += i % 3 == 2 ? "\n\n" : " ";
    }
    return {corpus_file("memo.txt", text)};
  }
};

// Follows 12 candidates through the gate. "No Hereby" is turned into the id no-hereby and
// survives, no-clerk fires on the corpus itself, and no-em-dash repeats an id that pass 1 already
// took. Two drops out of 12 leave the 10 rules written.
TEST_F(MineRules, ReportsEveryPassAndWritesTheSurvivors) {
  FakeBackend backend({reply(R"(```json
[{"id": "No Hereby", "engine": "phrase", "severity": "warning", "description": "Flags hereby.",
  "patterns": ["\\bhereby\\b"], "examples": [{"bad": "We hereby file.", "good": "We file."}]},
 {"id": "no-clerk", "description": "Flags clerk", "patterns": [{"pattern": "\\bclerk\\b", "fix": "x"}],
  "examples": [{"bad": "The clerk", "good": "The court"}]},
 {"id": "no-em-dash", "description": "again", "examples": [["a", "b"]]}]
```)")});
  StringReport out;
  const fs::path out_dir = root() / "rules-out";
  auto result = mine_rules(corpus(), "~/writing", out_dir, backend, "openai:http://h/v1#mock", out);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(*result, 0);
  // The three passages travel in a single request, not in one request each.
  ASSERT_EQ(backend.requests.size(), 1U);
  EXPECT_EQ(backend.requests[0]["temperature"], 0);
  const std::string shown = out_dir.string();
  std::string expected =
      "Pass 1 (local statistics): 1 file, ~363 words, 33 sentences\n"
      "Pass 2 (mining agent): 3 passages (~436 tokens) -> openai:http://h/v1#mock\n"
      "Candidates: 12 (9 statistical, 3 agent)\n"
      "Self-consistency gate over 1 corpus passage:\n";
  // The statistical rules come first, in the order pass 1 makes them. No serial-comma rule appears
  // because the corpus holds no list. Padding the id to 28 characters lines up the self-fire
  // column.
  for (const char* id : {"no-em-dash", "no-semicolons", "no-utilize", "no-in-order-to", "no-prior-to",
                         "no-subsequent-to", "no-commence", "no-endeavor", "sentence-length"}) {
    expected += fmt::format("  kept    rules-out/{:<28} self-fire 0/1 [pass 1 (statistics)]\n", id);
  }
  expected +=
      "  kept    rules-out/no-hereby                    self-fire 0/1 [pass 2 (mining agent)]\n"
      "  dropped rules-out/no-clerk                     fired on 1 of 1 corpus passages (your writing does this) "
      "[pass 2 (mining agent)]\n"
      "  dropped rules-out/no-em-dash                   duplicate rule id [pass 2 (mining agent)]\n"
      "Kept 10 of 12 candidates.\n"
      "Wrote " + shown + " (style.yaml + 10 rules)\nNext:\n  quorvel rules test " + shown +
      "   check the generated rules\n  add \"" + shown + "\" to ruleDirs in .quorvel/config.json to lint with them\n";
  EXPECT_EQ(out.text(), expected);
  // The package name, here and in front of each rule id, is the last component of the output
  // folder.
  EXPECT_EQ(read(out_dir / "style.yaml"),
            "name: rules-out\nversion: 0.1.0\ndescription: Personal style rules mined by `quorvel learn` from "
            "~/writing.\n");
  EXPECT_TRUE(fs::exists(out_dir / "rules/no-hereby.md"));
  EXPECT_FALSE(fs::exists(out_dir / "rules/no-clerk.md"));
}

// An empty result still cleans up: the two files carrying the generated header go, and the
// hand-written rule without it stays. The agent is asked even though pass 1 was skipped.
TEST_F(MineRules, ARunWithoutSurvivorsDeletesOnlyGeneratedFiles) {
  const fs::path out_dir = root() / "personal";
  write("personal/rules/mine.md", "---\nid: mine\nengine: phrase\npatterns: [zq]\n---\n\nHand-written.\n");
  write("personal/rules/old-a.md", std::string(kGeneratedHeader));
  write("personal/rules/old-b.md", std::string(kGeneratedHeader));
  // Under 300 words: no statistics candidates; the agent answers with none.
  FakeBackend backend({reply("[]")});
  StringReport out;
  auto result = mine_rules({corpus_file("a.md", "One short note.", "markdown")}, "notes", out_dir, backend, "m", out);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(out.text(),
            "Pass 1 (local statistics): 1 file, ~3 words, 1 sentences\n"
            "  corpus is under 300 words — too small for \"never does X\" statistics; skipping pass-1 candidates\n"
            "Pass 2 (mining agent): 1 passage (~3 tokens) -> m\n"
            "Candidates: 0 (0 statistical, 0 agent)\n"
            "Self-consistency gate over 1 corpus passage:\n"
            "Kept 0 of 0 candidates.\n"
            "Removed 2 stale generated rules from " + out_dir.string() + ".\n"
            "No rules survived; nothing written. A larger corpus (or a stronger model via `quorvel init`) mines "
            "more.\n");
  EXPECT_TRUE(fs::exists(out_dir / "rules/mine.md"));
  EXPECT_FALSE(fs::exists(out_dir / "rules/old-a.md"));
}

// A failed chat call is downgraded to a warning in the report, so the run still succeeds with the
// nine statistical candidates. One request means the call is not tried again.
TEST_F(MineRules, AnUnreachableAgentLeavesTheStatisticsCandidates) {
  FakeBackend backend({core::fail(judge::ChatError{"http", "HTTP 500 from the server"})});
  StringReport out;
  auto result = mine_rules(corpus(), "w", root() / "p", backend, "m", out);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(backend.requests.size(), 1U);
  EXPECT_NE(out.text().find("Pass 2 (mining agent): 3 passages (~436 tokens) -> m\n"
                            "quorvel: warning: mining agent unavailable (HTTP 500 from the server); keeping pass-1 "
                            "candidates only\nCandidates: 9 (9 statistical, 0 agent)\n"),
            std::string::npos)
      << out.text();
}

TEST_F(MineRules, EscapesControlCharactersTheModelWrote) {
  FakeBackend backend({reply(R"([{"id": "x", "engine": "\u001b[2J", "description": "d", "examples": [["a", "b"]]}])")});
  StringReport out;
  ASSERT_TRUE(mine_rules(corpus(), "w", root() / "p", backend, "m", out).ok());
  EXPECT_EQ(out.text().find('\x1b'), std::string::npos);
  EXPECT_NE(out.text().find("engine \"\\u{1b}[2J\" not allowed"), std::string::npos) << out.text();
}

}  // namespace
}  // namespace quorvel::learn
