/*
 * Runs the built program against a loopback release server and checks when it announces a newer
 * version. Most runs go through a pseudo-terminal, because the notice depends on standard error
 * being one. Each test looks at three traces together: the text on the terminal, the requests the
 * server recorded and the cache file in the test's own data folder.
 */
#include <gtest/gtest.h>

#include <regex>

#include "setup/support/update_e2e.h"

namespace quorvel::setup::testing {
namespace {

namespace fs = std::filesystem;

// The text is compared as the terminal delivers it, where each newline arrives as a carriage
// return and a newline.
constexpr const char* kNotice =
    "A new version of quorvel is available: 0.8.0 -> 0.9.0\r\nRun `quorvel self-update` to upgrade.\r\n";

class UpdateNotice : public UpdateEndToEnd {
 protected:
  void SetUp() override {
    // The base set-up comes first because work() lies under the root folder it prepares.
    UpdateEndToEnd::SetUp();
    write_file(work() / "memo.txt", "The fee is due on Monday.\n");
  }
  fs::path cache_file() const { return data_home() / "quorvel" / "update-check.json"; }
};

TEST_F(UpdateNotice, AnnouncesOnceADayFromTheCache) {
  // The base URL ends in /dl, so the full request path starts with it. The body's newline is
  // trimmed before storing, as the pattern for the cache file below shows.
  server().put("/dl/latest/VERSION", "0.9.0\n");
  server().start();

  const RunResult first = run_in_terminal({"memo.txt"});
  EXPECT_EQ(first.exit_code, 0) << first.out;
  EXPECT_NE(first.out.find(kNotice), std::string::npos) << first.out;
  // Standard output was a file: the notice went to standard error only.
  EXPECT_EQ(read_file(work() / "out.txt").find("A new version"), std::string::npos);
  EXPECT_TRUE(std::regex_match(read_file(cache_file()), std::regex(R"(\{"last_checked":[0-9]+,"latest_version":"0\.9\.0"\})")))
      << read_file(cache_file());

  // Within the day the cache answers: no second request, the entry is kept as
  // it was, and no server is needed.
  const std::string entry = read_file(cache_file());
  const RunResult second = run_in_terminal({"memo.txt"});
  EXPECT_NE(second.out.find(kNotice), std::string::npos) << second.out;
  // A refresh within the same second could write identical bytes, so the request list on the next
  // line is needed as well.
  EXPECT_EQ(read_file(cache_file()), entry);
  // The requests are read before stop_server(), which destroys the server that holds them.
  EXPECT_EQ(server().requests(), std::vector<std::string>{"/dl/latest/VERSION"});
  stop_server();
  const RunResult third = run_in_terminal({"memo.txt"});
  EXPECT_EQ(third.exit_code, 0) << third.out;
  EXPECT_NE(third.out.find(kNotice), std::string::npos) << third.out;
}

TEST_F(UpdateNotice, GatesMakeNoRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  // For CI the presence of the variable counts, not its value: an empty one already turns the
  // check off.
  const Case cases[] = {
      {"CI set to nothing", {"memo.txt"}, {{"CI", ""}}},
      {"QUORVEL_NO_UPDATE_CHECK", {"memo.txt"}, {{"QUORVEL_NO_UPDATE_CHECK", "1"}}},
      {"--no-update-check", {"memo.txt", "--no-update-check"}, {}},
      {"JSON report", {"memo.txt", "--format", "json"}, {}},
  };
  // The server does offer a newer version, so a gate that fails to hold would show up as a notice
  // or a request.
  server().put("/dl/latest/VERSION", "0.9.0\n");
  server().start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_in_terminal(c.args, c.env);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.out.find("A new version"), std::string::npos) << result.out;
  }
  // Standard error not a terminal.
  EXPECT_EQ(run({"memo.txt"}).err, "");
  // The cases share one server and one data folder, so these two checks cover all the runs above
  // at once.
  EXPECT_EQ(server().requests(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(UpdateNotice, UnreachableServerIsSilent) {
  stop_server();
  const RunResult result = run_in_terminal({"memo.txt"});
  EXPECT_EQ(result.exit_code, 0);
  // Looking for the bare program name catches an error message as well as the notice.
  EXPECT_EQ(result.out.find("quorvel"), std::string::npos) << result.out;
  // The failed attempt is still recorded, but with no earlier version to keep the entry holds just
  // the time.
  EXPECT_TRUE(std::regex_match(read_file(cache_file()), std::regex(R"(\{"last_checked":[0-9]+\})")))
      << read_file(cache_file());
}

}  // namespace
}  // namespace quorvel::setup::testing
