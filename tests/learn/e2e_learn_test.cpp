// `quorvel learn` run as a user runs it, against an OpenAI-compatible server
// on the loopback address that the test starts and scripts.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/support/quorvel_run.h"
#include "net/support/loopback_server.h"

namespace quorvel::learn {
namespace {

namespace fs = std::filesystem;
using cli::e2e::EndToEnd;
using cli::e2e::RunResult;
using Json = nlohmann::json;

// Scripted chat completions: each request is kept, each answer taken in turn
// (the last one repeats).
class MockModel {
 public:
  struct Answer {
    int status = 200;
    std::string content;  // the reply text of a 200 answer
  };

  // The list needs at least one entry, because the handler indexes it by size minus one. The route
  // is registered before the server starts, so no request can arrive without a handler.
  explicit MockModel(std::vector<Answer> answers) : answers_(std::move(answers)) {
    server_.http.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
      // httplib runs handlers on its own threads while the test thread reads the recorded
      // requests, so both sides take this lock.
      std::lock_guard lock(mutex_);
      requests_.push_back(request.body);
      authorizations_.push_back(request.get_header_value("Authorization"));
      // The request has already been stored, so the first one sees size 1 and gets index 0. With
      // two answers, a fifth request gets min(5, 2) - 1 = 1, the last one.
      const Answer& answer = answers_[std::min(requests_.size(), answers_.size()) - 1];
      response.status = answer.status;
      // nlohmann reads a brace list of string-keyed pairs as an object, so the explicit array is
      // what keeps "choices" a list with one element.
      Json body = {{"object", "chat.completion"},
                   {"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", answer.content}}}}})}};
      response.set_content(answer.status == 200 ? body.dump() : "{\"error\": \"boom\"}", "application/json");
    });
    server_.start();
  }
  // The base URL stops at /v1 while the handler listens on /v1/chat/completions, so the client has
  // to add the rest of the path itself.
  std::string spec() const { return "openai:" + server_.url("/v1") + "#mock"; }
  // Returns a copy made under the lock, so the caller can inspect it while the server is still
  // running.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> authorizations() const {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }

 private:
  std::vector<Answer> answers_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> authorizations_;
  // Declared last so that it is destroyed first, while the mutex and vectors used by its handler
  // still exist.
  testing::LoopbackServer server_;
};

// About a thousand words in the writer's plain style: no dashes, semicolons,
// lists or formal terms.
std::string corpus_text(int paragraphs, int offset) {
  std::string text;
  for (int p = 0; p < paragraphs; ++p) {
    for (int s = 0; s < 5; ++s) {
      // The numbers keep paragraphs distinct: paragraph p covers offset+5p to offset+5p+4, so
      // corpus_text(5, 0) uses 0 to 24. One pass of this loop adds 10+11 = 21 words, which makes
      // 105 a paragraph.
      const int n = offset + p * 5 + s;
      text += "The court heard motion " + std::to_string(n) + " on a quiet Monday morning. ";
      text += "We filed our reply before noon and the judge read it. ";
    }
    text += "\n\n";
  }
  return text;
}

// Exercises the reply parser and the gate together. The array sits inside prose and a code fence,
// the id "No Hereby" needs normalising, and the second rule leaves out engine and severity and
// gives its pattern as a bare string. The corpus never says "hereby" but says "court" in every
// paragraph, so the gate keeps the first rule and drops the second. In this raw string the doubled
// backslashes reach the JSON parser, which reduces them to one.
constexpr const char* kAgentRules = R"(Here are the rules.
```json
[{"id": "No Hereby", "engine": "phrase", "severity": "warning", "description": "Flags hereby.",
  "message": "You never write hereby.", "patterns": [{"pattern": "\\bhereby\\b", "suggestion": "Drop it.", "fix": "x"}],
  "examples": [{"bad": "We hereby file the motion.", "good": "We file the motion."}], "mined_from": "passage 1"},
 {"id": "no-court", "description": "Flags court.", "patterns": ["\\bcourt\\b"],
  "examples": [{"bad": "The court ruled.", "good": "The judge ruled."}]}]
```)";

// A Word document written by python-docx (the Debian package, for the
// system interpreter), one paragraph per element.
void write_docx(const fs::path& path, const std::vector<std::string>& paragraphs) {
  // The -I option makes Python ignore its environment variables and the user's site folder. With
  // -c, sys.argv[0] is "-c" itself, so the path is argv[1] and the paragraphs start at argv[2].
  std::vector<std::string> args = {
      "python3", "-I", "-c",
      "import sys, docx\nd = docx.Document()\nfor p in sys.argv[2:]: d.add_paragraph(p)\nd.save(sys.argv[1])",
      path.string()};
  args.insert(args.end(), paragraphs.begin(), paragraphs.end());
  std::vector<char*> argv;
  // These pointers refer to the strings inside args, so they are taken after the last insert; a
  // later insert could move the strings. posix_spawn also needs the closing null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  pid_t child = 0;
  // A failed ASSERT returns from this helper alone, and the caller carries on. It also requires
  // the function to return void.
  ASSERT_EQ(::posix_spawn(&child, "/usr/bin/python3", nullptr, nullptr, argv.data(), env), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child exited normally, so WIFEXITED is tested first.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python-docx could not write " << path;
}

class LearnEndToEnd : public EndToEnd {
 protected:
  // Writes one file of each supported type, ten paragraphs or about 1050 words in all, well over
  // the 300 words that pass 1 needs. The text files come first because python-docx does not create
  // the folder it saves into.
  void write_corpus() {
    write("writing/brief.md", "# Brief\n\n" + corpus_text(5, 0));
    write("writing/notes/memo.txt", corpus_text(3, 100));
    std::vector<std::string> paragraphs;
    for (int p = 0; p < 2; ++p) paragraphs.push_back(corpus_text(1, 200 + p * 5));
    write_docx(work() / "writing/letter.docx", paragraphs);
  }

  // Lines of `out` that start with each prefix, in this order.
  static void expect_lines_in_order(const std::string& out, const std::vector<std::string>& prefixes) {
    // Holds the end of the last match, so a later prefix cannot match an earlier line.
    std::size_t at = 0;
    for (const std::string& prefix : prefixes) {
      // The search includes the last matched character, so a prefix ending in a line feed can
      // still supply the line start of the next one. For "ab\ncd" with prefixes "a" and "cd", the
      // first match sets at to 1, and the second finds the line feed at 2 and sets at to 2+1+2 =
      // 5.
      const std::size_t found = out.find("\n" + prefix, at == 0 ? 0 : at - 1);
      // The first line of the output has no line feed before it, so the search above cannot find
      // it.
      const bool first_line = at == 0 && out.starts_with(prefix);
      ASSERT_TRUE(first_line || found != std::string::npos) << "missing in order: " << prefix << "\n" << out;
      at = first_line ? prefix.size() : found + 1 + prefix.size();
    }
  }
};

TEST_F(LearnEndToEnd, MinesChecksAndWritesAPackageTheLinterLoads) {
  write_corpus();
  MockModel model({{.content = kAgentRules}});
  const RunResult learned = run({"learn", "writing", "--model", model.spec()});
  ASSERT_EQ(learned.exit_code, 0) << learned.out << learned.err;
  EXPECT_EQ(learned.err, "");
  // The scripted reply has no em-dash rule, so the kept no-em-dash comes from the statistics of
  // pass 1. The run of spaces after no-hereby is part of the check, since the report aligns its
  // columns.
  expect_lines_in_order(learned.out, {
      "Pass 1 (local statistics): 3 files, ~",
      "Pass 2 (mining agent): ",
      "Candidates: ",
      "Self-consistency gate over ",
      "  kept    personal/no-em-dash ",
      "  kept    personal/no-hereby                    self-fire 0/",
      "  dropped personal/no-court                     fired on ",
      "Kept ",
      "Wrote .quorvel/rules/personal (style.yaml + ",
      "Next:",
      "  quorvel rules test .quorvel/rules/personal   check the generated rules",
      "  add \".quorvel/rules/personal\" to ruleDirs in .quorvel/config.json to lint with them",
  });
  EXPECT_NE(learned.out.find("-> " + model.spec() + "\n"), std::string::npos);

  const std::vector<std::string> requests = model.requests();
  // One request shows that the whole corpus went out together and that a fenced reply with prose
  // around it needs no second try.
  ASSERT_EQ(requests.size(), 1U);
  const Json request = Json::parse(requests[0]);
  // nlohmann treats 0 and 0.0 as equal, so the type is checked apart from the value.
  EXPECT_TRUE(request["temperature"].is_number_integer());
  EXPECT_EQ(request["temperature"], 0);
  EXPECT_EQ(request["messages"][0]["role"], "user");
  EXPECT_NE(request["messages"][0]["content"].get<std::string>().find("--- passage 1 ("), std::string::npos);

  const fs::path out = work() / ".quorvel/rules/personal";
  EXPECT_EQ(cli::e2e::read_file(out / "style.yaml"),
            "name: personal\nversion: 0.1.0\ndescription: Personal style rules mined by `quorvel learn` from "
            "writing.\n");
  EXPECT_TRUE(fs::exists(out / "rules/no-hereby.md"));
  EXPECT_FALSE(fs::exists(out / "rules/no-court.md"));
  // The agent's pattern carried a "fix" key, which must not reach the rule file.
  EXPECT_EQ(cli::e2e::read_file(out / "rules/no-hereby.md").find("fix"), std::string::npos);

  const RunResult tested = run({"rules", "test", ".quorvel/rules/personal"});
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  EXPECT_NE(request["messages"][0]["content"].get<std::string>().find("(letter.docx, document) ---"),
            std::string::npos);
  // The gate keeps rules that stay silent on the corpus, so linting the same files must give no
  // finding from the personal package. Other findings are not checked.
  for (const char* file : {"writing/brief.md", "writing/notes/memo.txt", "writing/letter.docx"}) {
    SCOPED_TRACE(file);
    const RunResult linted = run({"--rule-dir", ".quorvel/rules/personal", "--format", "json", "--no-ai", file});
    EXPECT_EQ(linted.out.find("\"personal/"), std::string::npos) << linted.out;
  }
}

// The single scripted answer repeats, so both tries get prose. The run still exits with 0, and the
// warning belongs to the report on standard output, not to standard error.
TEST_F(LearnEndToEnd, AProseReplyIsAskedTwiceThenTheRunKeepsPassOne) {
  write_corpus();
  MockModel model({{.content = "I found no reliable rules in this writing."}});
  const RunResult learned = run({"learn", "writing", "--model", model.spec(), "--out", "out"});
  ASSERT_EQ(learned.exit_code, 0) << learned.err;
  EXPECT_EQ(model.requests().size(), 2U);
  EXPECT_NE(learned.out.find("quorvel: warning: mining agent unavailable (mining agent returned no parseable rule "
                             "array: I found no reliable rules in this writing.); keeping pass-1 candidates only\n"),
            std::string::npos)
      << learned.out;
  EXPECT_EQ(learned.err, "");
}

// Unlike an unparseable reply, an HTTP failure ends pass 2 after one request. The run still
// succeeds with the warning.
TEST_F(LearnEndToEnd, AServerErrorIsNotRetried) {
  write_corpus();
  MockModel model({MockModel::Answer{.status = 500}});
  const RunResult learned = run({"learn", "writing", "--model", model.spec(), "--out", "out"});
  ASSERT_EQ(learned.exit_code, 0) << learned.err;
  EXPECT_EQ(model.requests().size(), 1U);
  EXPECT_NE(learned.out.find("quorvel: warning: mining agent unavailable ("), std::string::npos) << learned.out;
}

TEST_F(LearnEndToEnd, ARunWithNothingNewDeletesGeneratedFilesOnly) {
  write_corpus();
  MockModel first({{.content = kAgentRules}});
  ASSERT_EQ(run({"learn", "writing", "--model", first.spec(), "--out", "out"}).exit_code, 0);
  // Placed by hand among the generated rules, this file must outlive the second run, while
  // no-hereby.md from the first run must go.
  write("out/rules/mine.md", "---\nid: mine\nengine: phrase\npatterns: [zq]\n---\n\nMy own rule.\n");
  // Under 300 words nothing is mined from statistics, and the agent finds nothing.
  write("small.md", "A short note.\n");
  MockModel second({{.content = "[]"}});
  const RunResult again = run({"learn", "small.md", "--model", second.spec(), "--out", "out"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("Removed "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("No rules survived; nothing written."), std::string::npos) << again.out;
  EXPECT_TRUE(fs::exists(work() / "out/rules/mine.md"));
  EXPECT_FALSE(fs::exists(work() / "out/rules/no-hereby.md"));
}

TEST_F(LearnEndToEnd, ASmallCorpusSkipsPassOne) {
  std::string words;
  // With 299 words this sits just below the 300-word threshold. No full stop appears, so the whole
  // text counts as one sentence.
  for (int i = 0; i < 299; ++i) words += "word ";
  write("small.txt", words);
  MockModel model({{.content = "[]"}});
  const RunResult learned = run({"learn", "small.txt", "--model", model.spec(), "--out", "out"});
  ASSERT_EQ(learned.exit_code, 0) << learned.err;
  EXPECT_TRUE(learned.out.starts_with(
      "Pass 1 (local statistics): 1 file, ~299 words, 1 sentences\n"
      "  corpus is under 300 words — too small for \"never does X\" statistics; skipping pass-1 candidates\n"))
      << learned.out;
}

// Neither run has a model, yet the first reports the path, which shows that the corpus is loaded
// before the model is resolved.
TEST_F(LearnEndToEnd, ReportsABadPathBeforeAMissingModel) {
  const RunResult missing = run({"learn", "nowhere"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "quorvel: failed to read nowhere: no such file or directory\n");
  write("a.md", "Some text.\n");
  const RunResult no_model = run({"learn", "a.md"});
  EXPECT_EQ(no_model.exit_code, 2);
  EXPECT_EQ(no_model.err,
            "quorvel: quorvel learn needs an AI model but none is configured — run `quorvel init` to choose one "
            "(hosted providers recommended), or pass an explicit --model <spec> (e.g. --model anthropic:<model>)\n");
  EXPECT_EQ(no_model.out, "");
}

// Writing to /dev/full fails with "No space left on device". The report starts before the agent is
// called, so the failure must leave no request and no output folder.
TEST_F(LearnEndToEnd, AReportLineThatCannotBeWrittenEndsTheRunBeforeAnythingIsWritten) {
  write_corpus();
  MockModel model({{.content = kAgentRules}});
  const RunResult full = run({"learn", "writing", "--model", model.spec(), "--out", "out"},
                             {.stdout_kind = cli::e2e::Stdout::DevFull});
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "quorvel: No space left on device\n");
  EXPECT_TRUE(model.requests().empty());
  EXPECT_FALSE(fs::exists(work() / "out"));
}

TEST_F(LearnEndToEnd, SendsTheKeyOnlyToAHostTheUserChose) {
  write("a.md", "A short note.\n");
  MockModel model({{.content = "[]"}});
  const std::string config = "{\"ai\": {\"model\": \"" + model.spec() + "\"}}";
  const cli::e2e::RunOptions with_key{.env = {{"OPENAI_API_KEY", "sk-marker-123"}}};
  // Here the project's own config names the host, so the key is withheld. The warning must name
  // the way to send it without printing the key itself.
  write(".quorvel/config.json", config);
  const RunResult project = run({"learn", "a.md", "--out", "out"}, with_key);
  ASSERT_EQ(project.exit_code, 0) << project.err;
  EXPECT_NE(project.err.find("quorvel: warning: OPENAI_API_KEY withheld from "), std::string::npos) << project.err;
  EXPECT_NE(project.err.find("; pass --model " + model.spec() + " to send the key to that host\n"), std::string::npos)
      << project.err;
  EXPECT_EQ(project.err.find("sk-marker-123"), std::string::npos);
  EXPECT_EQ(project.out.find("sk-marker-123"), std::string::npos);

  // The same model now also stands in the config of the home folder, which counts as the user's
  // choice even though the project config is still there.
  cli::e2e::write_file(root_ / "home/.quorvel/config.json", config);
  ASSERT_EQ(run({"learn", "a.md", "--out", "out"}, with_key).exit_code, 0);
  ASSERT_EQ(run({"learn", "a.md", "--out", "out", "--model", model.spec()}, with_key).exit_code, 0);
  // One entry per run, in order: project config, home config, then an explicit --model. The
  // withheld key is replaced by the placeholder "unused", so the header is still sent.
  EXPECT_EQ(model.authorizations(),
            (std::vector<std::string>{"Bearer unused", "Bearer sk-marker-123", "Bearer sk-marker-123"}));
}

TEST_F(LearnEndToEnd, ALocalModelPrintsItsNoteAndTheRunGoesOn) {
  write("a.md", "A short note.\n");
  // Offline, the local model cannot be fetched: the agent fails, the run goes on.
  const RunResult learned = run({"learn", "a.md", "--model", "local", "--out", "out"},
                                {.env = {{"HF_HUB_OFFLINE", "1"}}});
  EXPECT_EQ(learned.exit_code, 0) << learned.err;
  EXPECT_TRUE(learned.err.starts_with("quorvel: note: local is a local model — multi-GB first-use download, "))
      << learned.err;
  // The short name "local" is shown here as the full model it resolves to. The note about the
  // download goes to standard error, while the agent's failure goes to standard output.
  EXPECT_NE(learned.out.find("Pass 2 (mining agent): 1 passage (~3 tokens) -> local:Qwen/Qwen2.5-1.5B-Instruct-GGUF\n"
                             "quorvel: warning: mining agent unavailable ("),
            std::string::npos)
      << learned.out;
}

TEST_F(LearnEndToEnd, AFolderLinkBackUpTheTreeEnds) {
  write("writing/a.md", corpus_text(1, 0));
  // The link points at the folder that contains it. The count of one file shows that the walk
  // ended and read a.md once.
  fs::create_directory_symlink(work() / "writing", work() / "writing/loop");
  MockModel model({{.content = "[]"}});
  const RunResult learned = run({"learn", "writing", "--model", model.spec(), "--out", "out"});
  ASSERT_EQ(learned.exit_code, 0) << learned.err;
  EXPECT_TRUE(learned.out.starts_with("Pass 1 (local statistics): 1 file, ~")) << learned.out;
}

}  // namespace
}  // namespace quorvel::learn
