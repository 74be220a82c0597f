// A model hub on the loopback address for the local backend's tests: it lists
// repositories and serves their files the way the public hub does (the listing
// API, "resolve" URLs, a redirect with the size and SHA-256 for large files),
// counts what it was asked, and can cut downloads short.
//
//   FakeHub hub;
//   hub.add_repo("test/tiny-GGUF", {{"tiny-q4_k_m.gguf", tiny_gguf_bytes()}});
//   hub.start();
//   ScopedEnv endpoint("HF_ENDPOINT", hub.endpoint().c_str());
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/support/loopback_server.h"

namespace quorvel::judge::testing {

inline constexpr const char* kHubCommit = "0123456789abcdef0123456789abcdef01234567";

struct HubFile {
  std::string name;
  std::string bytes;
  // Served through a redirect that announces the size and SHA-256, as the hub
  // does for files kept in large-file storage.
  bool large = true;
  // Announced in place of the real SHA-256 of a large file.
  std::string announced_sha256;
};

class FakeHub {
 public:
  FakeHub();
  ~FakeHub();

  void add_repo(const std::string& repo, std::vector<HubFile> files);
  // Large files redirect to this host name ("localhost": another origin)
  // instead of the hub's own address.
  void set_content_host(const std::string& host) { content_host_ = host; }
  // Files are sent in `pieces` parts with a pause after each, like a slow link.
  void set_slow_sending(int pieces, std::chrono::milliseconds pause) {
    pieces_ = pieces;
    pause_ = pause;
  }
  void start();
  // Stops serving: later requests fail to connect.
  void stop();
  std::string endpoint() const;

  // Requests for a file's content (not its redirect), and for a listing.
  int downloads(const std::string& repo, const std::string& file) const;
  int listings(const std::string& repo) const;
  int requests() const;
  // The next `count` downloads send half the file, then close the connection.
  void cut_downloads(int count);
  // The Authorization header of every request, "" where there was none.
  std::vector<std::string> authorizations() const;

 private:
  struct Repo {
    std::vector<HubFile> files;
  };
  const HubFile* find(const std::string& repo, const std::string& file) const;
  void count(std::map<std::string, int>& counter, const std::string& key);

  std::unique_ptr<quorvel::testing::LoopbackServer> server_;
  std::map<std::string, Repo> repos_;
  mutable std::mutex mutex_;
  std::map<std::string, int> downloads_;
  std::map<std::string, int> listings_;
  std::vector<std::string> authorizations_;
  int cut_ = 0;
  std::string endpoint_;
  std::string content_host_;
  int pieces_ = 1;
  std::chrono::milliseconds pause_{0};
};

}  // namespace quorvel::judge::testing
