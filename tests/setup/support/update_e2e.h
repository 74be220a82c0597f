// End-to-end runs of self-update and the update check: a copy of the built
// executable in a folder of its own, a loopback release server it is pointed
// at through QUORVEL_UPDATE_BASE_URL, and an environment with nothing of the
// user's (own HOME and XDG folders, no CI, no other QUORVEL_ variable).
//
//   server().put("/latest/VERSION", "0.9.0\n");
//   server().start();
//   RunResult result = run({"self-update", "--check"});
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/support/loopback_server.h"

namespace quorvel::setup::testing {

// Serves fixed bodies by path (404 for any other) and records every path asked.
class ReleaseServer {
 public:
  ReleaseServer();
  // Bodies are set before start().
  void put(const std::string& path, const std::string& body);
  void start() { server_.start(); }
  std::string base_url() const { return server_.url("/dl"); }
  std::vector<std::string> requests() const;

 private:
  quorvel::testing::LoopbackServer server_;
  std::map<std::string, std::string> bodies_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ReleaseServer& server() { return *server_; }
  // Stops the server for good; later requests find nothing listening.
  void stop_server() { server_.reset(); }

  // The copy of the executable the runs start, alone in its folder.
  std::filesystem::path executable() const { return root_ / "bin" / "quorvel"; }
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path data_home() const { return root_ / "data"; }

  // Runs the copy in work() with standard input from /dev/null and both
  // outputs captured. `env` adds to or, with the same name, overrides the
  // isolated environment.
  RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

  // Runs the copy under `script`, so its standard input and standard error are
  // a terminal; standard output goes to work()/out.txt. Returns what reached
  // the terminal.
  RunResult run_in_terminal(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {});

  std::filesystem::path root_;
  std::string base_url_;

 private:
  std::vector<std::string> environment(const std::map<std::string, std::string>& env) const;
  RunResult spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

  std::unique_ptr<ReleaseServer> server_;
};

}  // namespace quorvel::setup::testing
