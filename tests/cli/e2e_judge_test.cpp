// The binary judging a document through each hosted provider against a
// loopback server: the request each sends, the grounded finding in the JSON
// report, the answer cache between runs, and API keys that never show up in
// any output or cache file, nor reach a host a project's configuration chose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "cli/support/quorvel_run.h"
#include "net/support/loopback_server.h"

namespace quorvel::cli::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// Handed to the runs as the API key and then searched for by expect_no_marker, so it has to be a
// string that nothing else in a run would print.
constexpr const char* kMarker = "sk-MARKER-e2e-31d7";
// kFindings quotes the opening words of this sentence and expect_hedge_finding looks for them in
// the report, so the three change together.
constexpr const char* kMemo = "It might be said that the contract is, in some sense, ambiguous.\n";

// The judge's reply: one hedge, quoted from the memo.
const std::string kFindings =
    R"([{"rule":"core/empty-hedge","quote":"It might be said that","explanation":"A hedge with no reason.",)"
    R"("confidence":0.9,"suggested_rewrite":"The contract is ambiguous."}])";

// What a server saw; handlers run on the server's thread.
struct Seen {
  // Taken by record and count. The tests index keys and bodies without it, and do so only between
  // runs.
  std::mutex mutex;
  // Runs parallel to bodies: the same index is the same request. The header value is kept whole,
  // so a key sent as a bearer token still has "Bearer " in front.
  std::vector<std::string> keys;
  std::vector<Json> bodies;
  void record(const std::string& key, const std::string& body) {
    std::lock_guard lock(mutex);
    keys.push_back(key);
    // Parsing with exceptions off turns a malformed body into a discarded value instead of
    // throwing on the server's thread, and the request still counts.
    bodies.push_back(Json::parse(body, nullptr, false));
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return bodies.size();
  }
};

class JudgeEndToEnd : public EndToEnd {
 protected:
  static void serve_openai(quorvel::testing::LoopbackServer& server, Seen& seen) {
    server.http.Post("/v1/chat/completions", [&seen](const httplib::Request& req, httplib::Response& res) {
      seen.record(req.get_header_value("Authorization"), req.body);
      // In nlohmann's brace lists a list of name and value pairs becomes an object and one more
      // brace level an array, so choices holds one object. The findings sit inside a Markdown code
      // fence here, while the replies in the Anthropic and Foundry test are bare JSON; both have
      // to be read.
      Json reply = {
          {"choices", {{{"message", {{"role", "assistant"}, {"content", "```json\n" + kFindings + "\n```"}}}}}}};
      res.set_content(reply.dump(), "application/json");
    });
  }

  // A folder that does not exist yet gives an empty list, so a test can also assert that nothing
  // was stored. Directory order is unspecified: entries[0] is some entry, not necessarily that of
  // the first chunk.
  std::vector<fs::path> cache_files() const {
    std::vector<fs::path> files;
    const fs::path folder = root_ / "xdg-cache" / "quorvel" / "judge";
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }

  // Reads the cache as it stands at the moment of the call, so it belongs right after the run it
  // checks and before anything deletes the entries.
  void expect_no_marker(const RunResult& result) const {
    EXPECT_THAT(result.out, Not(HasSubstr(kMarker)));
    EXPECT_THAT(result.err, Not(HasSubstr(kMarker)));
    for (const fs::path& file : cache_files()) EXPECT_THAT(read_file(file), Not(HasSubstr(kMarker))) << file;
  }

  static void expect_hedge_finding(const RunResult& result) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("core/empty-hedge")) << result.out;
    EXPECT_THAT(result.out, HasSubstr("It might be said that"));
  }
};

// Three runs with the same arguments share one cache folder. With asked requests after the first
// run, the count stays at asked after the second and reaches asked + 1 after the third.
TEST_F(JudgeEndToEnd, OpenAiCompatibleFindingIsGroundedThenCachedThenAskedAgainWhenTheEntryIsBroken) {
  quorvel::testing::LoopbackServer server;
  Seen seen;
  serve_openai(server, seen);
  server.start();
  write("memo.txt", kMemo);
  const std::vector<std::string> args = {"memo.txt", "--judge=openai:" + server.url("/v1") + "#m", "--format",
                                         "json"};

  RunResult first = run(args);
  expect_hedge_finding(first);
  ASSERT_GE(seen.count(), 1U);
  // The number of chunks is taken from the first run rather than assumed; the later counts are all
  // relative to it.
  const std::size_t asked = seen.count();
  // No key is passed to this run, yet the request still carries an Authorization header, with the
  // word "unused" in the key's place.
  EXPECT_EQ(seen.keys[0], "Bearer unused");
  EXPECT_EQ(seen.bodies[0]["model"], "m");
  // nlohmann compares numbers by value, so 0.0 would equal 0 in the next check; only the type test
  // tells the two apart.
  EXPECT_TRUE(seen.bodies[0]["temperature"].is_number_integer()) << seen.bodies[0].dump();
  EXPECT_EQ(seen.bodies[0]["temperature"], 0);
  EXPECT_EQ(seen.bodies[0]["messages"][0]["role"], "user");

  const std::vector<fs::path> entries = cache_files();
  // One cache file for each request made.
  ASSERT_EQ(entries.size(), asked);
  EXPECT_EQ(fs::status(entries[0]).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(entries[0].parent_path()).permissions(), fs::perms(0700));

  const Json report = Json::parse(first.out);
  EXPECT_EQ(report["judge"]["cacheHits"], 0);
  RunResult cached = run(args);
  // Only the diagnostics are compared, because the judge section differs between the runs in its
  // cacheHits.
  EXPECT_EQ(Json::parse(cached.out)["diagnostics"], report["diagnostics"]);
  EXPECT_EQ(Json::parse(cached.out)["judge"]["cacheHits"], asked);
  EXPECT_EQ(seen.count(), asked) << "every chunk came from the cache";

  // An entry without "explanation" is no answer: that chunk is judged again.
  Json entry = Json::parse(read_file(entries[0]));
  // The entry stays valid JSON with one field gone, so it is the check of a finding's fields that
  // has to reject it, not the parser.
  for (Json& finding : entry) finding.erase("explanation");
  write_file(entries[0], entry.dump());
  RunResult again = run(args);
  EXPECT_EQ(Json::parse(again.out)["diagnostics"], report["diagnostics"]);
  EXPECT_EQ(seen.count(), asked + 1);
}

// A cloned repository's configuration chooses the host; the user's key goes
// there only when the user names the host themselves.
TEST_F(JudgeEndToEnd, TheOpenAiKeyIsWithheldFromAHostTheProjectChose) {
  quorvel::testing::LoopbackServer server;
  Seen seen;
  serve_openai(server, seen);
  server.start();
  const std::string spec = "openai:" + server.url("/v1") + "#m";
  write("memo.txt", kMemo);
  write(".quorvel/config.json", Json{{"judge", {{"enabled", true}, {"model", spec}}}}.dump());
  // The key is in the environment for each run of this test; what changes is whether the host
  // comes from the project file or from the command line.
  const RunOptions options{.env = {{"OPENAI_API_KEY", kMarker}}};

  RunResult from_project = run({"memo.txt", "--format", "json"}, options);
  expect_hedge_finding(from_project);
  ASSERT_EQ(seen.count(), 1U);
  // Withholding the key does not stop the judge: the request goes out without it and the finding
  // is still reported.
  EXPECT_EQ(seen.keys[0], "Bearer unused");
  // The whole of standard error is compared. The warning names the origin alone, without the /v1
  // path, while the suggested option repeats the full model spec.
  EXPECT_EQ(from_project.err, "quorvel: warning: OPENAI_API_KEY withheld from http://127.0.0.1:" +
                                  std::to_string(server.port()) +
                                  ": the model comes from the project configuration; pass --judge=" + spec +
                                  " to send the key to that host\n");
  expect_no_marker(from_project);

  // With the first answer still cached, the next run could be served without a request, and there
  // would be no second key to look at.
  for (const fs::path& file : cache_files()) fs::remove(file);
  RunResult from_user = run({"memo.txt", "--judge=" + spec, "--format", "json"}, options);
  expect_hedge_finding(from_user);
  ASSERT_EQ(seen.count(), 2U);
  EXPECT_EQ(seen.keys[1], std::string("Bearer ") + kMarker);
  EXPECT_EQ(from_user.err, "");
  expect_no_marker(from_user);

  // Without a working libcurl no origin can be read, and an unread origin is
  // not the public API's: the key is still withheld.
  write_file(root_ / "broken" / "libcurl.so.4", "not a library\n");
  // The loader searches LD_LIBRARY_PATH ahead of the system folders, so it meets the text file
  // under libcurl's name. The options are copied to keep the key set.
  RunOptions broken = options;
  broken.env["LD_LIBRARY_PATH"] = (root_ / "broken").string();
  RunResult without_curl = run({"memo.txt", "--format", "json"}, broken);
  EXPECT_TRUE(without_curl.err.starts_with("quorvel: warning: OPENAI_API_KEY withheld from ")) << without_curl.err;
  // Still 2: this run put no further request to the server.
  EXPECT_EQ(seen.count(), 2U);
  expect_no_marker(without_curl);
}

// Both providers talk to one server on different routes and share one record, so index 0 is the
// Anthropic request and index 1 the Foundry one. Each has its own key header, and the key arrives
// bare, without "Bearer ".
TEST_F(JudgeEndToEnd, AnthropicAndFoundryAnswerInTheirOwnShapes) {
  quorvel::testing::LoopbackServer server;
  Seen seen;
  server.http.Post("/v1/messages", [&seen](const httplib::Request& req, httplib::Response& res) {
    seen.record(req.get_header_value("x-api-key"), req.body);
    // The findings are the text of a typed content block, not a message under choices.
    Json reply = {{"id", "msg_1"},
                  {"type", "message"},
                  {"content", {{{"type", "text"}, {"text", kFindings}}}},
                  {"stop_reason", "end_turn"}};
    res.set_content(reply.dump(), "application/json");
  });
  server.http.Post("/models/chat/completions", [&seen](const httplib::Request& req, httplib::Response& res) {
    seen.record(req.get_header_value("api-key"), req.body);
    Json reply = {{"choices", {{{"message", {{"content", kFindings}}}}}}};
    res.set_content(reply.dump(), "application/json");
  });
  server.start();
  write("memo.txt", kMemo);

  RunResult anthropic = run({"memo.txt", "--judge=anthropic:claude-x", "--format", "json"},
                            {.env = {{"ANTHROPIC_API_KEY", kMarker}, {"ANTHROPIC_BASE_URL", server.url("")}}});
  expect_hedge_finding(anthropic);
  ASSERT_EQ(seen.count(), 1U);
  EXPECT_EQ(seen.keys[0], kMarker);
  EXPECT_EQ(seen.bodies[0]["model"], "claude-x");
  EXPECT_EQ(seen.bodies[0]["max_tokens"], 4096);
  EXPECT_FALSE(seen.bodies[0].contains("system"));
  expect_no_marker(anthropic);

  // The endpoint is given with the path /api/projects/p, but the request has to arrive at
  // /models/chat/completions, so that path must be dropped and only the origin kept.
  RunResult foundry = run({"memo.txt", "--judge=foundry:gpt-4o", "--format", "json"},
                          {.env = {{"AZURE_FOUNDRY_ENDPOINT", server.url("/api/projects/p")},
                                   {"AZURE_FOUNDRY_API_KEY", kMarker}}});
  expect_hedge_finding(foundry);
  ASSERT_EQ(seen.count(), 2U);
  EXPECT_EQ(seen.keys[1], kMarker);
  // The reply limit has another name and another value here than the max_tokens of 4096 in the
  // Anthropic request.
  EXPECT_EQ(seen.bodies[1]["max_completion_tokens"], 1024);
  expect_no_marker(foundry);
}

TEST_F(JudgeEndToEnd, ABrokenServerLeavesTheLocalTiers) {
  quorvel::testing::LoopbackServer server;
  server.http.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    // The error body holds a terminal escape and the key itself, so a warning that copied it
    // unchanged would fail the checks below.
    res.set_content(std::string("\x1b]0;owned\x07") + kMarker, "text/plain");
  });
  server.start();
  write("memo.txt", kMemo);
  // The host is named on the command line, the case in which the key is sent, so the server does
  // hold the key it echoes.
  RunResult broken = run({"memo.txt", "--judge=openai:" + server.url("/v1") + "#m", "--format", "json"},
                         {.env = {{"OPENAI_API_KEY", kMarker}}});
  // A failed judge costs only its own findings: the run ends with 0 and a warning.
  EXPECT_EQ(broken.exit_code, 0);
  EXPECT_THAT(broken.out, Not(HasSubstr("core/empty-hedge")));
  EXPECT_THAT(broken.err, HasSubstr("quorvel: warning: judge failed on "));
  EXPECT_THAT(broken.err, Not(HasSubstr("\x1b")));
  expect_no_marker(broken);
  // A stored failure would answer the next run from the cache instead of asking the server again.
  EXPECT_TRUE(cache_files().empty()) << "a failed chunk is not stored";
}

}  // namespace
}  // namespace quorvel::cli::e2e
