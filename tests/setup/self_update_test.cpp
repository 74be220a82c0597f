/*
 * Calls self_update inside the test process with running and target versions that cannot be used,
 * and checks the error text and the requests made. A loopback server records every path it is
 * asked for and is reached through QUORVEL_UPDATE_BASE_URL, set after the server starts and
 * removed at the end. One mutex guards the recorded paths.
 */
#include <gtest/gtest.h>

#include "net/support/loopback_server.h"
#include "setup/setup.h"

namespace quorvel::setup {
namespace {

// self_update called directly, for running versions the built executable never
// has; the release server only ever answers VERSION.
class SelfUpdateVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.http.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      // The handler runs on the server's threads while the test reads the same list through
      // requests(), so both sides take the lock.
      std::lock_guard lock(mutex_);
      requests_.push_back(request.path);
      if (request.path == "/latest/VERSION") {
        response.set_content("0.9.0\n", "text/plain");
      } else {
        response.status = 404;
      }
    });
    server_.start();
    setenv("QUORVEL_UPDATE_BASE_URL", server_.url().c_str(), 1);
  }
  void TearDown() override { unsetenv("QUORVEL_UPDATE_BASE_URL"); }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  quorvel::testing::LoopbackServer server_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

TEST_F(SelfUpdateVersions, BadVersionsFailBeforeAnyDownload) {
  struct Case {
    const char* running;
    std::optional<std::string> version;
    bool check;
    std::string error;
    std::vector<std::string> requests;
  };
  // Without a requested version, VERSION is fetched before the running version is found to be bad,
  // hence one request. With a requested version there is none, even when stripping " vvv " leaves
  // nothing.
  const Case cases[] = {
      {"0.8.x", std::nullopt, false, "invalid current version \"0.8.x\": unexpected character 'x' in patch version",
       {"/latest/VERSION"}},
      {"0.8\x1b", std::nullopt, true,
       "invalid current version \"0.8\\u{1b}\": unexpected character byte 0x1b in minor version (expected '.')",
       {"/latest/VERSION"}},
      {"0.8.0", "1.0", false, "invalid target version \"1.0\": unexpected end of input in minor version (expected '.')",
       {}},
      {"0.8.0", "", false, "could not resolve the latest version (empty response)", {}},
      {"0.8.0", " vvv ", true, "could not resolve the latest version (empty response)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    // The rows share one server and its list keeps growing, so only the paths added after this
    // point belong to the row.
    const std::size_t before = requests().size();
    // Force is on in every row, which shows that it does not get round the version checks.
    auto outcome = self_update(c.running, c.check, /*force=*/true, c.version);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, c.error);
    const auto all = requests();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.requests);
  }
}

}  // namespace
}  // namespace quorvel::setup
