#include "config/internal/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/unicode.h"

namespace quorvel::config::internal {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error_number) {
  return std::error_code(error_number, std::system_category()).message();
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close is seen.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

core::Result<std::string, ReadError> read_utf8_file(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // A path through a regular file cannot name an existing file either.
  if (fd.get() < 0) return core::fail(ReadError{errno == ENOENT || errno == ENOTDIR, system_text(errno)});
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return core::fail(ReadError{false, system_text(errno)});
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!core::is_valid_utf8(text)) return core::fail(ReadError{false, "stream did not contain valid UTF-8"});
  return text;
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

core::Result<core::Ok, std::string> create_private_dirs(const fs::path& folder) {
  if (folder.empty()) return core::Ok{};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return core::Ok{};
  fs::path parent = folder.parent_path();
  if (parent != folder) {
    if (auto made = create_private_dirs(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return core::Ok{};
  int error_number = errno;
  // Another process may have made it meanwhile; only a folder will do.
  if (error_number == EEXIST && fs::is_directory(folder, ec)) return core::Ok{};
  return core::fail(system_text(error_number));
}

core::Result<core::Ok, std::string> replace_file_privately(const fs::path& path, std::string_view text) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp creates the file with O_EXCL and mode 0600, so the secret is never
  // readable by others, not even for a moment.
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return core::fail(system_text(errno));
  auto give_up = [&](int error_number) {
    ::unlink(temp.c_str());
    return core::fail(system_text(error_number));
  };
  // A restrictive umask must not leave the owner unable to read the file back.
  if (::fchmod(fd.get(), 0600) != 0) return give_up(errno);
  if (!write_all(fd.get(), text)) return give_up(errno);
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (fd.close() != 0) return give_up(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return give_up(errno);
  return core::Ok{};
}

}  // namespace quorvel::config::internal
