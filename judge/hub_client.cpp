/*
 * Lists a repository's files and fetches single files from the hub into the cache. A fetch tries
 * the cache first, then creates an .incomplete file, and follows redirects by hand while
 * BlobWriter writes and hashes the body and FileFacts collects what the replies' headers say. Only
 * when size, hash and commit have been checked does store_blob move the file into place. Until
 * then IncompleteGuard deletes it on every early return.
 */
#include "judge/hub_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "judge/hub_cache.h"
#include "net/http.h"

namespace quorvel::judge {

namespace fs = std::filesystem;

namespace {

// 16 MiB, far above an ordinary listing, and a limit on what a reply may occupy in memory.
constexpr std::size_t kMaxListingBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxListedFiles = 100000;
// 256 GiB. The shift is done in std::size_t because 256 << 30 does not fit in a 32-bit int.
constexpr std::size_t kMaxModelBytes = std::size_t{256} << 30;
// Counts redirects, not requests: the loop in download() runs for hop 0 to 5, so up to six
// requests are sent.
constexpr int kMaxHops = 5;

// Handles ASCII only and so doesn't depend on the locale, unlike std::tolower.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// HTTP header names are case-insensitive, hence same_name. When a header is repeated, the first
// value is returned.
std::optional<std::string> header(const net::HttpResponse& reply, std::string_view name) {
  for (const auto& h : reply.headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// The whole text must be digits: "123" gives 123, while "123 ", "-1" and a number too large for 64
// bits all count as no size.
std::optional<std::uint64_t> parse_size(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// `"abc"` and `W/"abc"` → abc, lower-cased.
std::string etag_value(std::string text) {
  if (text.starts_with("W/")) text.erase(0, 2);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  // is_hex_id accepts lower-case digits only, so an upper-case tag would otherwise be rejected.
  for (char& c : text) c = lower_ascii(c);
  return text;
}

// The hub's own words may reach a terminal: keep printable ASCII, and not much.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 200)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// The parse is told not to throw, so a body that isn't JSON is simply not an object and the status
// number stands alone.
std::string status_text(const net::HttpResponse& reply) {
  std::string text = "HTTP " + std::to_string(reply.status);
  auto body = nlohmann::json::parse(reply.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string()) {
    text += ": " + printable(body["error"].get<std::string>());
  }
  return text;
}

// The token goes only to the origin of the configured endpoint. download() calls this anew for
// each hop, so a redirect to a storage host on another origin is requested without it.
std::vector<net::Header> auth_headers(const HubSettings& settings, const std::string& url) {
  if (!settings.token || net::url_origin(url) != net::url_origin(settings.endpoint)) return {};
  return {{"Authorization", "Bearer " + *settings.token}};
}

// Accepts absolute http(s) targets and paths such as "/x/y", which are joined to the origin of
// `url`. Targets that start with "//" or are relative to the current path are refused.
std::optional<std::string> next_url(const std::string& url, const std::string& location) {
  if (location.starts_with("https://") || location.starts_with("http://")) return location;
  if (location.starts_with("/") && !location.starts_with("//")) {
    std::string origin = net::url_origin(url);
    if (!origin.empty()) return origin + location;
  }
  return std::nullopt;
}

// Streams a download into its .incomplete file, hashing it on the way.
class BlobWriter {
 public:
  // Opens without O_CREAT, so the file must already exist, as create_incomplete_blob leaves it.
  // The callback is held by reference and has to outlive the writer.
  BlobWriter(const fs::path& path, core::Sha256 sha, const HubProgressCallback& progress)
      : fd_(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW)),
        sha_(std::move(sha)),
        progress_(progress) {}
  ~BlobWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  BlobWriter(const BlobWriter&) = delete;
  BlobWriter& operator=(const BlobWriter&) = delete;

  bool ready() const { return fd_ >= 0; }
  std::uint64_t received() const { return received_; }
  int write_errno() const { return write_errno_; }

  // Hashes the chunk once, then loops because ::write may take only part of it. A signal that
  // interrupts the call just repeats it. On failure the hash already covers bytes that never
  // reached the file, so the writer is of no use afterwards.
  bool write(std::string_view bytes) {
    sha_.update(bytes);
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of zero bytes sets no errno, so EIO stands in; download() relies on a nonzero
        // value to tell a disk failure from a network one.
        write_errno_ = n < 0 ? errno : EIO;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
      received_ += static_cast<std::uint64_t>(n);
    }
    if (progress_) progress_({.received = received_, .total = total});
    return true;
  }

  // Must come after the last write. The close stands left of && so that it runs even when fsync
  // failed, and resetting fd_ keeps the destructor from closing the descriptor twice.
  bool finish() {
    bool synced = ::fsync(fd_) == 0;
    synced = ::close(fd_) == 0 && synced;
    fd_ = -1;
    return synced;
  }

  // Uses up the hasher, so it may be called once, after all writes.
  std::string sha256_hex() { return std::move(sha_).hex(); }

  // Set by download() between hops; stays empty when the first reply already carries the file.
  std::optional<std::uint64_t> total;

 private:
  int fd_;
  core::Sha256 sha_;
  const HubProgressCallback& progress_;
  std::uint64_t received_ = 0;
  int write_errno_ = 0;
};

// What the hub says about a file, gathered over the redirect hops.
struct FileFacts {
  std::optional<std::string> commit;
  std::optional<std::string> linked_etag;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> size;
};

// The first reply that has a value wins, so what the hub says is not replaced by headers of the
// storage host it redirects to. Content-Length counts only on the final reply, because on a
// redirect it measures the redirect's own body.
void gather(FileFacts& facts, const net::HttpResponse& reply, bool final_reply) {
  if (!facts.commit) facts.commit = header(reply, "X-Repo-Commit");
  if (!facts.linked_etag) facts.linked_etag = header(reply, "X-Linked-Etag");
  if (!facts.etag) facts.etag = header(reply, "ETag");
  if (!facts.size) facts.size = parse_size(header(reply, "X-Linked-Size"));
  if (!facts.size && final_reply) facts.size = parse_size(header(reply, "Content-Length"));
}

core::Result<FileFacts, std::string> download(const HubSettings& settings, std::string url, BlobWriter& writer) {
  FileFacts facts;
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    net::HttpRequest request{.url = url, .headers = auth_headers(settings, url)};
    // Redirects are handled in this loop instead, since the headers of each intermediate reply are
    // needed and the token must be decided per hop.
    request.max_redirects = 0;
    request.max_body_bytes = kMaxModelBytes;
    request.on_body = [&](std::string_view bytes) { return writer.write(bytes); };
    auto reply = net::send(request);
    if (!reply) {
      // A failed write makes the request fail too, so the disk error is looked at first; otherwise
      // it would be reported as a transfer error.
      if (writer.write_errno() != 0) {
        return core::fail("writing the download failed: " + std::error_code(writer.write_errno(), std::generic_category()).message());
      }
      return core::fail(std::move(reply).error().message);
    }
    bool redirect = reply->status >= 300 && reply->status < 400;
    gather(facts, *reply, !redirect);
    if (!redirect) {
      if (reply->status != 200) return core::fail(status_text(*reply));
      return facts;
    }
    auto location = header(*reply, "Location");
    auto next = location ? next_url(url, *location) : std::nullopt;
    if (!next) return core::fail("HTTP " + std::to_string(reply->status) + " without a usable Location");
    // Stored before the next request so that progress calls during the body can already show the
    // total.
    if (facts.size) writer.total = facts.size;
    url = *next;
  }
  return core::fail("more than " + std::to_string(kMaxHops) + " redirects");
}

// Removes the .incomplete file unless the download was stored.
struct IncompleteGuard {
  // An empty path switches the removal off.
  fs::path path;
  ~IncompleteGuard() {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
};

}  // namespace

// Online, entries without a string `rfilename` are skipped and names beyond kMaxListedFiles are
// dropped, without an error in either case.
core::Result<std::vector<std::string>, std::string> HubClient::list_files(std::string_view repo) const {
  if (settings_.offline) {
    if (auto cached = cached_file_list(settings_.cache, repo)) return std::move(*cached);
    return core::fail("nothing of it is in the model cache " + settings_.cache.string() + " and HF_HUB_OFFLINE is set");
  }
  std::string url = settings_.endpoint + "/api/models/" + std::string(repo) + "/revision/main";
  net::HttpRequest request{.url = url, .headers = auth_headers(settings_, url)};
  request.max_body_bytes = kMaxListingBytes;
  auto reply = net::send(request);
  if (!reply) return core::fail(std::move(reply).error().message);
  if (reply->status != 200) return core::fail(status_text(*reply));
  auto listing = nlohmann::json::parse(reply->body, nullptr, false);
  if (!listing.is_object() || !listing.contains("siblings") || !listing["siblings"].is_array()) {
    return core::fail(std::string("the hub's listing has no `siblings` array"));
  }
  std::vector<std::string> names;
  for (const auto& sibling : listing["siblings"]) {
    if (names.size() >= kMaxListedFiles) break;
    if (sibling.is_object() && sibling.contains("rfilename") && sibling["rfilename"].is_string()) {
      names.push_back(sibling["rfilename"].get<std::string>());
    }
  }
  return names;
}

core::Result<fs::path, std::string> HubClient::fetch_file(std::string_view repo, std::string_view file,
                                                          const HubProgressCallback& progress) const {
  // A hit is returned without asking the hub, so a cached file stays in use even if "main" has
  // moved on there.
  if (auto cached = find_cached_file(settings_.cache, repo, file)) return *cached;
  if (settings_.offline) {
    return core::fail(std::string(file) + " is not in the model cache " + settings_.cache.string() +
                      " and HF_HUB_OFFLINE is set");
  }
  // Before anything is written: a download that cannot be checked is no download.
  auto sha = core::Sha256::start();
  if (!sha) return core::fail(std::move(sha).error());
  auto incomplete = create_incomplete_blob(settings_.cache, repo);
  if (!incomplete) return core::fail(std::move(incomplete).error());
  // Declared before the writer and therefore destroyed after it: the descriptor is closed first,
  // then the file is removed.
  IncompleteGuard guard{*incomplete};

  BlobWriter writer(*incomplete, std::move(*sha), progress);
  if (!writer.ready()) return core::fail("cannot open " + incomplete->string());
  auto facts = download(settings_, settings_.endpoint + "/" + std::string(repo) + "/resolve/main/" + std::string(file),
                        writer);
  // Sent for failed transfers as well, and before the checks below, so `done` doesn't mean that
  // the file was accepted.
  if (progress) progress({.received = writer.received(), .total = writer.total, .done = true});
  if (!facts) return core::fail(std::move(facts).error());
  // The bytes are synced before the rename in store_blob, so a crash should not leave a final blob
  // name on unwritten data.
  if (!writer.finish()) return core::fail("writing " + incomplete->string() + " failed");

  if (facts->size && *facts->size != writer.received()) {
    return core::fail("the download stopped after " + std::to_string(writer.received()) + " of " +
                      std::to_string(*facts->size) + " bytes");
  }
  const std::string sha256 = writer.sha256_hex();
  std::optional<std::string> linked = facts->linked_etag ? std::optional(etag_value(*facts->linked_etag)) : std::nullopt;
  // Only a 64-digit tag is compared as a SHA-256. A 40-digit one passes is_hex_id too, but is a
  // shorter kind of id and can't be matched against this hash.
  if (linked && linked->size() == 64 && is_hex_id(*linked) && *linked != sha256) {
    return core::fail("the download's SHA-256 " + sha256 + " is not the " + *linked + " the hub announced");
  }
  // The commit becomes a folder name and the content of refs/main, and read_ref would reject
  // anything that isn't a hex id.
  if (!facts->commit || !is_hex_id(*facts->commit)) {
    return core::fail(std::string("the hub named no usable commit (X-Repo-Commit) for the file"));
  }
  // Names the blob by the linked tag if that is a hex id, else by the plain ETag, else by the
  // computed hash. A tag like "abc-3" is no hex id, so such a file is stored under its SHA-256.
  std::string blob = linked && is_hex_id(*linked) ? *linked : facts->etag ? etag_value(*facts->etag) : "";
  if (!is_hex_id(blob)) blob = sha256;

  auto stored = store_blob(settings_.cache, repo, file, *facts->commit, blob, *incomplete);
  if (!stored) return core::fail(std::move(stored).error());
  // The file now lives under its blob name, so nothing is left for the guard to remove.
  guard.path.clear();
  return *stored;
}

}  // namespace quorvel::judge
