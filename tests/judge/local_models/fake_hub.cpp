/*
 * Answers the hub's HTTP routes from repositories held in memory. A client asks for the listing,
 * then for a "resolve" URL; small files are sent from there, large ones redirect to a /cdn/ path
 * that sends the content. Both ways end in the same `serve` function, which counts the download
 * and applies cuts and slow sending. Handlers run on the server's threads, so mutex_ guards the
 * counters, the recorded headers and cut_. The repositories, content host and sending speed are
 * read without it and must not change while requests are being handled.
 */
#include "local_models/fake_hub.h"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/sha256.h"

namespace quorvel::judge::testing {

FakeHub::FakeHub() : server_(std::make_unique<quorvel::testing::LoopbackServer>()) {
  // Kept as a copy, so endpoint() works before start() and still does after stop() has destroyed
  // the server.
  endpoint_ = server_->url();
  auto& http = server_->http;
  // Runs before routing, so requests that end in a 404 are recorded too. Unhandled lets the normal
  // routes go on.
  http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    authorizations_.push_back(request.get_header_value("Authorization"));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.Get(R"(/api/models/([^/]+/[^/]+)/revision/main)", [this](const httplib::Request& request,
                                                                 httplib::Response& response) {
    const std::string repo = request.matches[1];
    count(listings_, repo);
    auto it = repos_.find(repo);
    if (it == repos_.end()) {
      response.status = 404;
      response.set_content(R"({"error":"Repository not found"})", "application/json");
      return;
    }
    nlohmann::json siblings = nlohmann::json::array();
    for (const auto& file : it->second.files) siblings.push_back({{"rfilename", file.name}});
    response.set_content(nlohmann::json{{"id", repo}, {"sha", kHubCommit}, {"siblings", siblings}}.dump(),
                         "application/json");
  });
  // The content itself, as a content-delivery host would serve it.
  auto serve = [this](const std::string& repo, const HubFile& file, httplib::Response& response) {
    // count() locks mutex_ itself and the mutex is not recursive, so this call has to stay outside
    // the block below.
    count(downloads_, repo + "/" + file.name);
    bool cut = false;
    {
      std::lock_guard lock(mutex_);
      // Each cut download uses up one from the budget, whichever file it is for.
      if (cut_ > 0) {
        --cut_;
        cut = true;
      }
    }
    // The provider below runs after this handler has returned, so it captures its own copies.
    const std::string bytes = file.bytes;
    // The division rounds down, so a remainder adds parts: 10 bytes in 3 pieces go out as 3, 3, 3
    // and 1. The lower bound of 1 keeps a file with fewer bytes than pieces from being sent in
    // parts of zero bytes.
    const std::size_t piece = std::max<std::size_t>(1, bytes.size() / static_cast<std::size_t>(pieces_));
    const auto pause = pause_;
    response.set_header("X-Repo-Commit", kHubCommit);
    // The full length is announced even for a cut download. With 100 bytes and one piece, a cut
    // sends 50 and then returns false, which ends the connection, so the client sees fewer bytes
    // than promised.
    response.set_content_provider(bytes.size(), "application/octet-stream",
                                  [bytes, cut, piece, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    std::size_t end = cut ? bytes.size() / 2 : bytes.size();
                                    if (offset >= end) return false;
                                    std::size_t size = std::min(piece, end - offset);
                                    sink.write(bytes.data() + offset, size);
                                    if (pause.count() > 0) std::this_thread::sleep_for(pause);
                                    return !cut || offset + size < end;
                                  });
  };
  http.Get(R"(/([^/]+/[^/]+)/resolve/main/(.+))", [this, serve](const httplib::Request& request,
                                                                 httplib::Response& response) {
    const std::string repo = request.matches[1];
    const HubFile* file = find(repo, request.matches[2]);
    if (file == nullptr) {
      response.status = 404;
      response.set_content(R"({"error":"Entry not found"})", "application/json");
      return;
    }
    if (!file->large) {
      // Shortened to 40 hex digits, so it cannot pass for the 64-digit SHA-256 that large files
      // announce.
      response.set_header("ETag", "\"" + core::sha256_hex(file->bytes).value().substr(0, 40) + "\"");
      serve(repo, *file, response);
      return;
    }
    response.status = 302;
    const std::string path = "/cdn/" + repo + "/" + file->name;
    // A bare path keeps the client on the same host; with a content host set, the absolute URL
    // takes it to another origin.
    response.set_header("Location", content_host_.empty() ? path : server_->url(path, content_host_));
    response.set_header("X-Repo-Commit", kHubCommit);
    // With announced_sha256 set, the header names that digest while /cdn/ still sends the real
    // bytes, so a client that checks will see a mismatch.
    const std::string sha256 =
        file->announced_sha256.empty() ? core::sha256_hex(file->bytes).value() : file->announced_sha256;
    response.set_header("X-Linked-Etag", "\"" + sha256 + "\"");
    response.set_header("X-Linked-Size", std::to_string(file->bytes.size()));
  });
  http.Get(R"(/cdn/([^/]+/[^/]+)/(.+))", [this, serve](const httplib::Request& request, httplib::Response& response) {
    const std::string repo = request.matches[1];
    const HubFile* file = find(repo, request.matches[2]);
    if (file == nullptr) {
      response.status = 404;
      return;
    }
    serve(repo, *file, response);
  });
}

FakeHub::~FakeHub() = default;

// Adding a repository again replaces its whole file list.
void FakeHub::add_repo(const std::string& repo, std::vector<HubFile> files) { repos_[repo].files = std::move(files); }

void FakeHub::start() { server_->start(); }

// Leaves server_ null, so start() must not follow. The counters can still be read.
void FakeHub::stop() { server_.reset(); }

std::string FakeHub::endpoint() const { return endpoint_; }

// The pointer leads into repos_ and is valid until add_repo() replaces that repository's files.
const HubFile* FakeHub::find(const std::string& repo, const std::string& name) const {
  auto it = repos_.find(repo);
  if (it == repos_.end()) return nullptr;
  for (const auto& file : it->second.files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

void FakeHub::count(std::map<std::string, int>& counter, const std::string& key) {
  std::lock_guard lock(mutex_);
  ++counter[key];
}

int FakeHub::downloads(const std::string& repo, const std::string& file) const {
  std::lock_guard lock(mutex_);
  auto it = downloads_.find(repo + "/" + file);
  return it == downloads_.end() ? 0 : it->second;
}

int FakeHub::listings(const std::string& repo) const {
  std::lock_guard lock(mutex_);
  auto it = listings_.find(repo);
  return it == listings_.end() ? 0 : it->second;
}

int FakeHub::requests() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(authorizations_.size());
}

// Replaces what is left of an earlier budget; it does not add to it.
void FakeHub::cut_downloads(int count) {
  std::lock_guard lock(mutex_);
  cut_ = count;
}

std::vector<std::string> FakeHub::authorizations() const {
  std::lock_guard lock(mutex_);
  return authorizations_;
}

}  // namespace quorvel::judge::testing
