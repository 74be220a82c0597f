/*
 * Maps a repository to its cache folder and keeps three things there in step: blobs with the
 * bytes, snapshots that link to them, and refs/main naming the current commit. Lookups go from
 * refs/main to the snapshot folder and on to the file. Storing runs the other way, blob first,
 * then link, then ref, so that the ref is not moved before the file it leads to is in place. A
 * download begins with create_incomplete_blob, and the path it returns is later handed to
 * store_blob.
 */
#include "judge/hub_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "core/file_io.h"

namespace quorvel::judge {

namespace fs = std::filesystem;

namespace {

// Yields the commit only if it passes is_hex_id after trailing line ends and spaces are cut. Such
// an id holds no '/' or '.', so joined to "snapshots" it names exactly one folder below it.
std::optional<std::string> read_ref(const fs::path& folder) {
  auto text = core::read_file(folder / "refs" / "main", {.max_bytes = 256, .regular_only = true});
  if (!text) return std::nullopt;
  std::string commit = *text;
  while (!commit.empty() && (commit.back() == '\n' || commit.back() == '\r' || commit.back() == ' ')) commit.pop_back();
  if (!is_hex_id(commit)) return std::nullopt;
  return commit;
}

std::string system_text(const std::error_code& error) { return error.message(); }

}  // namespace

bool is_hex_id(std::string_view text) {
  if (text.size() < 40 || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Replaces only the first slash, which is enough for an id of the form "org/name": it becomes
// "models--org--name".
fs::path repo_cache_folder(const fs::path& cache, std::string_view repo) {
  std::string name = "models--" + std::string(repo);
  auto slash = name.find('/');
  if (slash != std::string::npos) name.replace(slash, 1, "--");
  return cache / name;
}

std::optional<fs::path> find_cached_file(const fs::path& cache, std::string_view repo, std::string_view file) {
  const fs::path folder = repo_cache_folder(cache, repo);
  auto commit = read_ref(folder);
  if (!commit) return std::nullopt;
  fs::path path = folder / "snapshots" / *commit / fs::path(std::string(file));
  std::error_code error;
  // The check follows links, so a snapshot link whose blob is gone counts as not cached.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::optional<std::vector<std::string>> cached_file_list(const fs::path& cache, std::string_view repo) {
  const fs::path folder = repo_cache_folder(cache, repo);
  auto commit = read_ref(folder);
  if (!commit) return std::nullopt;
  const fs::path snapshot = folder / "snapshots" / *commit;
  std::error_code error;
  fs::recursive_directory_iterator it(snapshot, error), end;
  if (error) return std::nullopt;
  std::vector<std::string> names;
  // Limits the names collected. The cut happens in directory order, before sorting, so in a larger
  // snapshot the names kept are not necessarily the first ones in byte order.
  constexpr std::size_t kMaxEntries = 10000;
  for (; it != end && names.size() < kMaxEntries; it.increment(error)) {
    if (error) break;
    // The relative path is computed on the text alone. Resolving links first would turn each name
    // into a path inside blobs/.
    if (it->is_regular_file(error)) names.push_back(it->path().lexically_relative(snapshot).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

core::Result<fs::path, std::string> create_incomplete_blob(const fs::path& cache, std::string_view repo) {
  const fs::path blobs = repo_cache_folder(cache, repo) / "blobs";
  std::error_code error;
  fs::create_directories(blobs, error);
  if (error) return core::fail("cannot create " + blobs.string() + ": " + system_text(error));
  // The process id separates processes and the counter separates threads and calls within one,
  // giving names like "download-4242-0.incomplete".
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = blobs / ("download-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".incomplete");
    // O_EXCL makes an existing name an error, so a file left by an earlier process with the same
    // id is not reused; the loop then tries the next number. Other errors end it at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return core::fail("cannot create " + path.string() + ": " + system_text({errno, std::generic_category()}));
  }
  return core::fail("cannot create a download file in " + blobs.string());
}

core::Result<fs::path, std::string> store_blob(const fs::path& cache, std::string_view repo, std::string_view file,
                                               std::string_view commit, std::string_view blob,
                                               const fs::path& incomplete) {
  const fs::path folder = repo_cache_folder(cache, repo);
  const fs::path blob_path = folder / "blobs" / std::string(blob);
  std::error_code error;
  // Source and target lie in the same blobs/ folder, so the rename replaces an older blob of that
  // name in one step. Afterwards `incomplete` no longer exists.
  fs::rename(incomplete, blob_path, error);
  if (error) return core::fail("cannot move the download to " + blob_path.string() + ": " + system_text(error));

  const fs::path relative_file = fs::path(std::string(file));
  const fs::path snapshot_path = folder / "snapshots" / std::string(commit) / relative_file;
  fs::create_directories(snapshot_path.parent_path(), error);
  if (error) return core::fail("cannot create " + snapshot_path.parent_path().string() + ": " + system_text(error));
  // create_symlink fails when the path exists, so an earlier link has to go first. An error here
  // is not examined; the next call resets it.
  fs::remove(snapshot_path, error);
  // From snapshots/{commit}/{folders…}/{name} back up to the repository folder.
  fs::path target;
  // One step up per path part, plus one. For "q4/model.gguf" that is 2 + 1 = 3: out of q4, out of
  // the commit folder and out of snapshots, giving "../../../blobs/{blob}". The relative target
  // keeps working when the whole cache is moved.
  for (auto ups = std::distance(relative_file.begin(), relative_file.end()) + 1; ups > 0; --ups) target /= "..";
  target = target / "blobs" / std::string(blob);
  fs::create_symlink(target, snapshot_path, error);
  if (error) {
    // A file system without links gets a copy, as other hub tools do there.
    fs::copy_file(blob_path, snapshot_path, fs::copy_options::overwrite_existing, error);
    if (error) return core::fail("cannot place " + snapshot_path.string() + ": " + system_text(error));
  }

  // The result is not checked here, since a missing folder makes the write below fail and that
  // error is reported.
  fs::create_directories(folder / "refs", error);
  if (auto written = core::replace_file(folder / "refs" / "main", commit, {.mode = 0644}); !written) {
    return core::fail("cannot write " + (folder / "refs" / "main").string() + ": " + written.error().message());
  }
  return snapshot_path;
}

}  // namespace quorvel::judge
