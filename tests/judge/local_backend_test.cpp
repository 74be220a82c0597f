/*
 * Runs the local chat backend against a small hub inside the sandbox, from choosing a model file
 * through download and caching to the answer. A test fills hub_ with repositories, starts it,
 * sends kRequest through a backend and then looks at the answer, the notices in lines_, the hub's
 * request counts and the files left on disk. Checks that need a fresh process or a terminal run
 * this executable again with a filter for a single test, and pass the repository and answer file
 * through environment variables.
 */
#include "judge/local_backend.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "local_models/local_sandbox.h"
#include "local_models/tiny_model.h"

// POSIX leaves the declaration of this variable to the program. posix_spawn below gets it so that
// the child sees the sandbox's settings.
extern char** environ;

namespace quorvel::judge {
namespace {

using nlohmann::ordered_json;
using testing::HubFile;
using testing::tiny_gguf_bytes;

const ordered_json kRequest = ordered_json::parse(
    R"({"messages":[{"role":"system","content":"You judge prose."},{"role":"user","content":"Judge this."}],"temperature":0})");

// The notice expected before a model is loaded. It comes before a load that then fails, too, so
// counting these lines counts the attempts.
std::string loading_line(const std::string& repo, const std::string& file) {
  return "quorvel-judge: loading " + repo + "/" + file + " via the local inference engine (downloads once, then cached)\u2026";
}

class LocalBackendTest : public testing::LocalSandbox {
 protected:
  // Without a file name the backend has to choose a file itself. The notice callback holds a
  // pointer to the fixture, so the backend must not be used after the test ends.
  std::unique_ptr<ChatBackend> backend(std::string repo, std::optional<std::string> file = std::nullopt) {
    return new_local_backend({.repo = std::move(repo), .gguf_file = std::move(file)},
                             {.line = [this](std::string_view line) { lines_.emplace_back(line); }});
  }
  std::vector<std::string> lines_;
};

// A request with no messages, an empty list or a message without a role and with a number as
// content fails as "validation". The hub is running and the model named, so only the order of the
// checks keeps the counts at zero.
TEST_F(LocalBackendTest, MessageChecksComeBeforeAnyLoading) {
  hub_.start();
  auto local = backend("test/tiny-GGUF", "tiny.gguf");
  for (const char* request : {R"({})", R"({"messages":[]})", R"({"messages":[{"content":1}]})"}) {
    SCOPED_TRACE(request);
    auto answer = local->chat(ordered_json::parse(request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, "validation");
  }
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(hub_.requests(), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{}));
}

TEST_F(LocalBackendTest, TheDefaultRepositoryLoadsItsDefaultFileWithoutAListingAndOnlyOnce) {
  const std::string repo(kDefaultLocalRepo);
  // A model that repeats one byte makes the reply predictable down to its length.
  hub_.add_repo(repo, {{.name = "qwen2.5-1.5b-instruct-q4_k_m.gguf", .bytes = tiny_gguf_bytes({.forced_byte = 'a'})}});
  hub_.start();
  auto local = backend(repo);

  auto first = local->chat(kRequest);
  ASSERT_TRUE(first) << first.error().message;
  auto second = local->chat(kRequest);
  ASSERT_TRUE(second) << second.error().message;

  EXPECT_EQ(*second, *first);
  // One line for two chats: the loaded model stays with the backend and serves the second request
  // too.
  EXPECT_EQ(lines_, (std::vector<std::string>{loading_line(repo, "qwen2.5-1.5b-instruct-q4_k_m.gguf")}));
  EXPECT_EQ(hub_.listings(repo), 0);
  EXPECT_EQ(hub_.downloads(repo, "qwen2.5-1.5b-instruct-q4_k_m.gguf"), 1);
  // The answer, member by member and in order: the cap ends a reply of one repeated byte.
  ordered_json expected = ordered_json::parse(R"({"object":"chat.completion","model":"","choices":[
      {"index":0,"message":{"role":"assistant","content":""},"finish_reason":"length"}]})");
  expected["model"] = repo;
  expected["choices"][0]["message"]["content"] = std::string(1024, 'a');
  EXPECT_EQ(first->dump(), expected.dump());
}

TEST_F(LocalBackendTest, TheFileIsChosenByQuantisationTagAndOnlyItIsDownloaded) {
  const std::string repo = "test/multi-GGUF";
  // The Q8_0 file is listed first, so taking the first model would fail here. The mmproj file
  // carries the wanted tag as well, but it is not a language model and must be passed over, and
  // the right file is found even in a subfolder.
  hub_.add_repo(repo, {{.name = "README.md", .bytes = "# tiny\n", .large = false},
                       {.name = "tiny-Q8_0.gguf", .bytes = tiny_gguf_bytes({.seed = 8})},
                       {.name = "sub/tiny-Q4_K_M.gguf", .bytes = tiny_gguf_bytes({.seed = 4})},
                       {.name = "mmproj-tiny-q4_k_m.gguf", .bytes = "not a model"}});
  hub_.start();
  auto answer = backend(repo)->chat(kRequest);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(lines_, (std::vector<std::string>{loading_line(repo, "sub/tiny-Q4_K_M.gguf")}));
  EXPECT_EQ(hub_.listings(repo), 1);
  EXPECT_EQ(hub_.downloads(repo, "sub/tiny-Q4_K_M.gguf"), 1);
  EXPECT_EQ(hub_.downloads(repo, "tiny-Q8_0.gguf"), 0);
  EXPECT_EQ(hub_.downloads(repo, "mmproj-tiny-q4_k_m.gguf"), 0);
  // The standard layout: a link from the snapshot to the blob named by its SHA-256.
  const auto snapshot = hub_cache() / "models--test--multi-GGUF" / "snapshots" / testing::kHubCommit / "sub" / "tiny-Q4_K_M.gguf";
  ASSERT_TRUE(std::filesystem::is_symlink(snapshot));
  // The link lies in snapshots/<commit>/sub, so three steps up lead to the repository's own
  // folder, where blobs is. The compared prefix is 15 characters long.
  EXPECT_EQ(std::filesystem::read_symlink(snapshot).generic_string().substr(0, 15), "../../../blobs/");
  // This check follows the link, so it fails if the blob is not there.
  EXPECT_TRUE(std::filesystem::is_regular_file(snapshot));
}

TEST_F(LocalBackendTest, ListingFailuresAndListingsWithoutAModelFile) {
  hub_.add_repo("test/vision-gguf", {{.name = "mmproj-f16.gguf", .bytes = "x"}, {.name = "model.safetensors", .bytes = "x"}});
  hub_.start();
  struct Case {
    const char* repo;
    ChatError expected;
  };
  // A listing that arrives but offers nothing usable is a "validation" error, and an mmproj file
  // does not count as a model despite its ending. A listing that cannot be had is a "runtime"
  // error carrying the hub's status.
  const Case cases[] = {
      {"test/vision-gguf", {"validation", "no .gguf file found in HF repo test/vision-gguf"}},
      {"test/missing-GGUF", {"runtime", "failed to list HF repo test/missing-GGUF: HTTP 404: Repository not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo);
    auto answer = backend(c.repo)->chat(kRequest);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
  }
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LocalBackendTest, AnInterruptedDownloadLeavesNothingAndTheNextChatRetries) {
  const std::string repo = "test/tiny-GGUF";
  hub_.add_repo(repo, {{.name = "tiny.gguf", .bytes = tiny_gguf_bytes()}});
  // Breaks off the first download and lets the second one through.
  hub_.cut_downloads(1);
  hub_.start();
  auto local = backend(repo, "tiny.gguf");

  auto failed = local->chat(kRequest);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, "runtime");
  EXPECT_TRUE(failed.error().message.starts_with("failed to load GGUF model test/tiny-GGUF: ")) << failed.error().message;
  // A partial file must not be reachable through a snapshot, where a later run would take it for
  // the whole model.
  for (const auto& file : files()) EXPECT_EQ(file.find("snapshots"), std::string::npos) << file;
  for (const auto& file : files()) EXPECT_EQ(file.find(".incomplete"), std::string::npos) << file;

  // The same backend object is asked again, so a failed load must not be remembered as final. The
  // second attempt announces itself and downloads anew, hence two lines and two downloads.
  auto answer = local->chat(kRequest);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(lines_, (std::vector<std::string>(2, loading_line(repo, "tiny.gguf"))));
  EXPECT_EQ(hub_.downloads(repo, "tiny.gguf"), 2);
}

TEST_F(LocalBackendTest, ADownloadWhoseDigestDiffersFromTheAnnouncedOneIsNotKept) {
  const std::string repo = "test/tiny-GGUF";
  // The bytes are a good model, but the announced digest of 64 e's cannot match them, so the
  // comparison alone causes the failure.
  hub_.add_repo(repo, {{.name = "tiny.gguf", .bytes = tiny_gguf_bytes(), .announced_sha256 = std::string(64, 'e')}});
  hub_.start();
  auto answer = backend(repo, "tiny.gguf")->chat(kRequest);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().message.find("is not the " + std::string(64, 'e') + " the hub announced"), std::string::npos)
      << answer.error().message;
  // Stricter than after an interrupted download: not even the repository's folder may remain in
  // the cache.
  for (const auto& file : files()) EXPECT_EQ(file.find("models--"), std::string::npos) << file;
}

TEST_F(LocalBackendTest, GemmaGgufsAreRefusedWithoutAnyRequest) {
  hub_.start();
  const std::string advice =
      "gemma GGUFs are not supported by the local inference engine (its GGUF loader has no gemma architecture) "
      "\u2014 use the safetensors repo instead, which runs quantized in-process: e.g. \"local:google/gemma-4-E4B-it\" "
      "rather than \"local:";
  struct Case {
    const char* repo;
    std::optional<std::string> file;
  };
  // The word may stand in the repository or in the file name, in either case and behind a folder.
  // The advice ends with the repository even when the file gave the reason.
  const Case cases[] = {{"google/gemma-3-4b-it-GGUF", std::nullopt},
                        {"test/tiny-GGUF", "Gemma-Q4_K_M.gguf"},
                        {"test/plain", "models/gemma.gguf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo);
    auto answer = backend(c.repo, c.file)->chat(kRequest);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (ChatError{"validation", advice + c.repo + "\""}));
  }
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(hub_.requests(), 0);
}

TEST_F(LocalBackendTest, NamesThatWouldLeaveTheCacheAreRefusedBeforeAnythingIsCreated) {
  hub_.start();
  struct Case {
    const char* repo;
    std::optional<std::string> file;
    std::string message;
  };
  // Both endings begin with the quotation mark that closes the name, so a row just puts the
  // offending name in front.
  const std::string bad_repo = "\": use \"<org>/<name>\" made of letters, digits, '.', '_' and '-'";
  const std::string bad_file = "\": use path segments made of letters, digits, '.', '_' and '-', without \"..\"";
  // An empty file name is an error and not the same as no file name, which asks the backend to
  // choose. In the last row the file name is fine, so the repository is checked even when no
  // listing would be needed; its question mark would otherwise start a query in the URL.
  const Case cases[] = {
      {"a/b", "../../x", "invalid model file name \"../../x" + bad_file},
      {"a/b", "/etc/passwd", "invalid model file name \"/etc/passwd" + bad_file},
      {"a/b", "dir//x.gguf", "invalid model file name \"dir//x.gguf" + bad_file},
      {"a/b", "x y.gguf", "invalid model file name \"x y.gguf" + bad_file},
      {"a/b", "", "invalid model file name \"" + bad_file},
      {"../b", std::nullopt, "invalid model-hub repository \"../b" + bad_repo},
      {"a/b/c", std::nullopt, "invalid model-hub repository \"a/b/c" + bad_repo},
      {"solo", std::nullopt, "invalid model-hub repository \"solo" + bad_repo},
      {"a/b?x=1", "m.gguf", "invalid model-hub repository \"a/b?x=1" + bad_repo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo + std::string("#") + c.file.value_or("-"));
    auto answer = backend(c.repo, c.file)->chat(kRequest);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (ChatError{"validation", c.message}));
  }
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(hub_.requests(), 0);
  // Names become part of paths in the cache, so they must be refused before a folder is made for
  // them.
  EXPECT_EQ(files(), (std::vector<std::string>{}));
}

TEST_F(LocalBackendTest, TheTokenGoesToTheHubsOwnOriginOnly) {
  std::filesystem::create_directories(root_ / "hf");
  std::ofstream(root_ / "hf" / "token") << "stored-token\n";
  const std::string repo = "test/tiny-GGUF";
  hub_.add_repo(repo, {{.name = "tiny.gguf", .bytes = tiny_gguf_bytes()}});
  // Sends the file itself from another host name, as a hub with separate storage does, so that the
  // download leaves the hub's origin.
  hub_.set_content_host("localhost");
  hub_.start();
  struct Case {
    const char* name;
    const char* env_token;
    const char* expected;
  };
  const Case cases[] = {{"from HF_TOKEN", "env-token", "Bearer env-token"},
                        {"from the token file", nullptr, "Bearer stored-token"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The null in the second row unsets HF_TOKEN, which leaves the token file as the source.
    set_env("HF_TOKEN", c.env_token);
    // Without this the second row would find the model in the cache and the requests it counts on
    // would not be made.
    std::filesystem::remove_all(hub_cache());
    // The hub's log grows over both rows, so just the entries added by this row are compared.
    auto before = hub_.authorizations().size();
    auto answer = backend(repo)->chat(kRequest);
    ASSERT_TRUE(answer) << answer.error().message;
    auto seen = hub_.authorizations();
    // The listing and the resolve request carry it; the other host's download does not.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()),
              (std::vector<std::string>{c.expected, c.expected, ""}));
  }
}

// Runs this test executable again as a second process that answers one chat.
std::string answer_in_child_process(const std::string& answer_file) {
  // Must be set before the spawn, since the child receives a copy of the environment as it is at
  // that moment.
  setenv("QUORVEL_LOCAL_ANSWER_FILE", answer_file.c_str(), 1);
  std::string filter = "--gtest_filter=LocalBackendChild.AnswersIntoTheNamedFile";
  char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
  pid_t pid = 0;
  // If the spawn fails, this value stays and does not read as a normal exit, so the check below
  // reports it.
  int status = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  // Left set, the variable would make the child test run for real in this process instead of being
  // skipped.
  unsetenv("QUORVEL_LOCAL_ANSWER_FILE");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  // A missing file reads as empty text, so callers must check for that.
  std::ifstream in(answer_file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses no fixture because it has to work in the sandbox of the test that started it, whose cache
// and hub settings arrive through the environment.
TEST(LocalBackendChild, AnswersIntoTheNamedFile) {
  const char* answer_file = std::getenv("QUORVEL_LOCAL_ANSWER_FILE");
  if (answer_file == nullptr) GTEST_SKIP() << "only run as the child of another test";
  // The standard error notices: a terminal there shows the download's progress.
  auto local = new_local_backend({.repo = std::getenv("QUORVEL_LOCAL_REPO")});
  auto answer = local->chat(kRequest);
  ASSERT_TRUE(answer) << answer.error().message;
  // Written after the answer has been checked, so the file's appearance tells the terminal test
  // that the chat succeeded.
  std::ofstream(answer_file) << answer->dump();
}

TEST_F(LocalBackendTest, TwoProcessesGiveTheSameAnswerAndTheSecondNeedsNoHub) {
  const std::string repo = "test/tiny-GGUF";
  hub_.add_repo(repo, {{.name = "tiny-q4_k_m.gguf", .bytes = tiny_gguf_bytes({.seed = 3})}});
  hub_.start();
  // The child is given the repository but no file name, so the second run must also find the right
  // file in the cache without a listing.
  set_env("QUORVEL_LOCAL_REPO", repo.c_str());
  std::string first = answer_in_child_process((root_ / "first.json").string());
  EXPECT_EQ(hub_.downloads(repo, "tiny-q4_k_m.gguf"), 1);

  // With the hub stopped and offline mode on, the second process has nothing but the cache on disk
  // to work from.
  hub_.stop();
  set_env("HF_HUB_OFFLINE", "1");
  std::string second = answer_in_child_process((root_ / "second.json").string());
  // Two failed children would both give empty text and compare equal, so this has to be checked as
  // well.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(second, first);
}

// Returns what the command writes to standard output, read until the pipe closes, or empty text if
// the command cannot be started.
std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Progress is shown on a terminal, which a test run may not have, so tmux provides one and its
// screen is read back as text.
TEST_F(LocalBackendTest, ADownloadOnATerminalShowsItsProgressAfterTheLoadingLine) {
  const std::string repo = "test/tiny-GGUF";
  hub_.add_repo(repo, {{.name = "tiny-q4_k_m.gguf", .bytes = tiny_gguf_bytes()}});
  // Slow sending stretches the download so that there is progress to show.
  hub_.set_slow_sending(20, std::chrono::milliseconds(50));
  hub_.start();
  // A socket of its own, named by process id, starts a new tmux server. That server inherits the
  // sandbox's environment, and ending it does not touch other sessions.
  const std::string socket = "quorvel-local-" + std::to_string(::getpid());
  const std::string tmux = "tmux -L " + socket + " ";
  const auto answer_file = root_ / "answer.json";
  // The link is resolved here because inside the pane /proc/self/exe would name another program.
  const std::string child = std::filesystem::read_symlink("/proc/self/exe").string() +
                            " --gtest_filter=LocalBackendChild.AnswersIntoTheNamedFile";
  const std::string env = "env QUORVEL_LOCAL_REPO=" + repo + " QUORVEL_LOCAL_ANSWER_FILE=" + answer_file.string();
  // The user's tmux configuration is left out, and 160 columns keep the notices from wrapping. The
  // test's own output is thrown away, while standard error stays on the screen, and the sleep
  // holds the pane open after the child ends.
  run_command(tmux + "-f /dev/null new-session -d -x 160 -y 30 '" + env + " " + child + " >/dev/null; sleep 60'");
  // Waits up to 600 times 100 ms, or one minute. A child that fails writes no file and uses up the
  // whole wait.
  for (int i = 0; i < 600 && !std::filesystem::exists(answer_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The screen has to be read before the server is ended, and the server ended before the first
  // assertion, which would otherwise leave it running on failure.
  std::string screen = run_command(tmux + "capture-pane -p");
  run_command(tmux + "kill-server");
  ASSERT_TRUE(std::filesystem::exists(answer_file)) << screen;
  auto loading = screen.find(loading_line(repo, "tiny-q4_k_m.gguf"));
  auto progress = screen.find("quorvel-judge: downloading ");
  ASSERT_NE(loading, std::string::npos) << screen;
  ASSERT_NE(progress, std::string::npos) << screen;
  EXPECT_LT(loading, progress) << screen;
  // The expression has to match the whole text, so its tail takes in the rest of the screen. It
  // accepts a line such as "quorvel-judge: downloading 12 kB of 34 kB (5.6 kB/s)".
  EXPECT_THAT(screen.substr(progress), ::testing::MatchesRegex("quorvel-judge: downloading [0-9]+ kB of [0-9]+ kB \\([0-9.]+ [kM]B/s\\)\n(.|\n)*"));
}

}  // namespace
}  // namespace quorvel::judge
