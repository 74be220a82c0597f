#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvel::core {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close is seen. A close interrupted by a
  // signal has still released the descriptor on Linux, so it is not retried.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

FileError system_error(std::error_code code) { return FileError{.kind = FileError::Kind::System, .system = code}; }

Result<std::string, FileError> read_all(int fd, std::size_t size_hint, const ReadOptions& options) {
  std::string data;
  const std::uint64_t cap = options.max_bytes;
  data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size_hint, cap)));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(last_error()));
    }
    if (got == 0) break;
    if (data.size() + static_cast<std::uint64_t>(got) > cap) {
      return fail(FileError{.kind = FileError::Kind::TooLarge, .limit = cap});
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  if (options.require_utf8 && !is_valid_utf8(data)) return fail(FileError{.kind = FileError::Kind::NotUtf8});
  return data;
}

// A name no other writer is likely to pick, hidden beside the file it replaces.
std::string temporary_name(const fs::path& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string suffix(8, 'x');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return "." + target.filename().string() + ".quorvel-" + suffix;
}

// Creates the temporary file exclusively, never through a link, trying a few
// names in case one is taken.
Result<std::pair<fs::path, int>, std::error_code> create_temporary(const fs::path& target, mode_t mode) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temporary = folder / temporary_name(target);
    const int fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{std::move(temporary), fd};
    if (errno != EEXIST) return fail(last_error());
  }
  return fail(std::make_error_code(std::errc::file_exists));
}

// The rename is only durable once the folder's entry is on disk too; a failure
// here cannot undo the write, so it is not reported.
void sync_folder(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Hands the new file to the old one's owner and group where allowed. Only a
// privileged process may give a file away; anyone else keeps their own, as
// any editor's save would give them.
void copy_owner(int fd, const struct stat& original) {
  if (original.st_uid == ::geteuid() && original.st_gid == ::getegid()) return;
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
  }
}

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{.device = static_cast<std::uint64_t>(info.st_dev),
                   .inode = static_cast<std::uint64_t>(info.st_ino),
                   .size = static_cast<std::uint64_t>(info.st_size),
                   .modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                  info.st_mtim.tv_nsec};
}

class ReplaceCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "quorvel.replace"; }
  std::string message(int code) const override {
    switch (static_cast<ReplaceErrc>(code)) {
      case ReplaceErrc::ChangedSinceRead: return "the file changed since it was read; it was left as it is";
      case ReplaceErrc::NotRegular: return "not a regular file";
    }
    return "unknown error";
  }
};

// Whether the file at `target` is still the version `expected` names. The
// check sits right before the write or rename, so an edit saved while the
// lint ran is not overwritten.
Status<std::error_code> check_unchanged(const fs::path& target, const std::optional<FileStamp>& expected) {
  if (!expected) return Ok{};
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0) return fail(last_error());
  if (stamp_of(now) != *expected) return fail(make_error_code(ReplaceErrc::ChangedSinceRead));
  return Ok{};
}

// Rewrites the file through its own inode, as an editor does for a file with
// several names: every name sees the new text, at the cost of a reader
// possibly seeing a partial one while the write runs.
Status<std::error_code> rewrite_in_place(const fs::path& target, std::string_view bytes,
                                         const std::optional<FileStamp>& expected) {
  Descriptor fd(open_retrying(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(last_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(last_error());
  if (!S_ISREG(info.st_mode)) return fail(make_error_code(ReplaceErrc::NotRegular));
  if (expected && stamp_of(info) != *expected) return fail(make_error_code(ReplaceErrc::ChangedSinceRead));
  std::error_code error;
  if (!write_all(fd.get(), bytes)) error = last_error();
  if (!error && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) error = last_error();
  if (!error && ::fsync(fd.get()) != 0) error = last_error();
  if (fd.close() != 0 && !error) error = last_error();
  if (error) return fail(error);
  return Ok{};
}

Status<std::error_code> write_and_rename(const fs::path& target, std::string_view bytes, mode_t mode,
                                         const struct stat* original, const std::optional<FileStamp>& expected) {
  auto created = create_temporary(target, 0600);
  if (!created) return fail(created.error());
  const fs::path temporary = created->first;
  Descriptor fd(created->second);
  std::error_code error;
  if (!write_all(fd.get(), bytes)) error = last_error();
  if (!error && original != nullptr) copy_owner(fd.get(), *original);
  // The mode comes after the owner because a change of owner clears the
  // set-user-ID and set-group-ID bits; fchmod also sets it whatever the umask.
  if (!error && ::fchmod(fd.get(), mode) != 0) error = last_error();
  if (!error && ::fsync(fd.get()) != 0) error = last_error();
  if (fd.close() != 0 && !error) error = last_error();
  if (!error) {
    if (auto unchanged = check_unchanged(target, expected); !unchanged) error = unchanged.error();
  }
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return fail(error);
  }
  sync_folder(target);
  return Ok{};
}

}  // namespace

std::error_code make_error_code(ReplaceErrc code) {
  static const ReplaceCategory category;
  return {static_cast<int>(code), category};
}

std::string to_string(const FileError& error) {
  switch (error.kind) {
    case FileError::Kind::System: return error.system.message();
    case FileError::Kind::NotUtf8: return "stream did not contain valid UTF-8";
    case FileError::Kind::TooLarge: return fmt::format("larger than the {} byte limit", error.limit);
    case FileError::Kind::NotRegular: return "not a regular file";
  }
  return {};
}

bool is_not_found(const FileError& error) {
  return error.kind == FileError::Kind::System &&
         (error.system == std::errc::no_such_file_or_directory || error.system == std::errc::not_a_directory);
}

Result<std::string, FileError> read_file(const fs::path& path, const ReadOptions& options, FileStamp* stamp) {
  // A FIFO's open waits for a writer, so a path that must be a regular file is
  // opened without waiting and checked first; a device is refused before any
  // read, as /dev/zero or /dev/urandom would never end.
  if (!options.regular_only) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISFIFO(target.st_mode) &&
        !S_ISDIR(target.st_mode)) {
      return fail(FileError{.kind = FileError::Kind::NotRegular});
    }
  }
  const int flags = O_RDONLY | O_CLOEXEC | (options.regular_only ? O_NONBLOCK : 0);
  Descriptor fd(open_retrying(path.c_str(), flags));
  if (fd.get() < 0) return fail(system_error(last_error()));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_error(last_error()));
  const bool accepted = S_ISREG(info.st_mode) || (!options.regular_only && S_ISFIFO(info.st_mode));
  if (S_ISDIR(info.st_mode) && !options.regular_only) {
    return fail(system_error(std::make_error_code(std::errc::is_a_directory)));
  }
  if (!accepted) return fail(FileError{.kind = FileError::Kind::NotRegular});
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > options.max_bytes) {
    return fail(FileError{.kind = FileError::Kind::TooLarge, .limit = options.max_bytes});
  }
  if (options.regular_only && ::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0) return fail(system_error(last_error()));
  const std::size_t hint = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  if (stamp != nullptr && S_ISREG(info.st_mode)) *stamp = stamp_of(info);
  return read_all(fd.get(), hint, options);
}

Result<std::string, FileError> read_descriptor(int fd, const ReadOptions& options) { return read_all(fd, 0, options); }

Status<std::error_code> replace_file(const fs::path& path, std::string_view bytes, const ReplaceOptions& options) {
  if (options.mode) {
    return write_and_rename(path, bytes, static_cast<mode_t>(*options.mode), nullptr, options.unchanged_since);
  }
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return fail(error);
  struct stat original {};
  if (::stat(target.c_str(), &original) != 0) return fail(last_error());
  if (!S_ISREG(original.st_mode)) return fail(make_error_code(ReplaceErrc::NotRegular));
  if (::access(target.c_str(), W_OK) != 0) return fail(last_error());
  if (auto unchanged = check_unchanged(target, options.unchanged_since); !unchanged) return unchanged;
  if (original.st_nlink > 1) return rewrite_in_place(target, bytes, options.unchanged_since);
  return write_and_rename(target, bytes, original.st_mode & 07777, &original, options.unchanged_since);
}

}  // namespace quorvel::core
