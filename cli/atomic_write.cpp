#include "cli/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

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

// The rename is only durable once the folder's entry is on disk too; a failure
// here cannot undo the write, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Fills the temporary file: bytes, then the original's owner and mode, then a
// flush to disk. Closes `fd` in every case. The mode comes after the owner
// because a change of owner clears the set-user-ID and set-group-ID bits.
std::error_code fill_temporary(int fd, std::string_view bytes, const struct stat& original) {
  std::error_code error;
  if (!write_all(fd, bytes)) error = last_error();
  if (!error && (original.st_uid != ::geteuid() || original.st_gid != ::getegid())) {
    // Only a privileged process may hand the file back to its owner; anyone
    // else gets their own file, as any editor's save would give them.
    if (::fchown(fd, original.st_uid, original.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0) {
      // Keeps the process's own owner and group.
    }
  }
  if (!error && ::fchmod(fd, original.st_mode & 07777) != 0) error = last_error();
  if (!error && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  return error;
}

}  // namespace

core::Status<std::error_code> replace_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) return core::fail(error);
  struct stat original {};
  if (::stat(target.c_str(), &original) != 0) return core::fail(last_error());
  if (::access(target.c_str(), W_OK) != 0) return core::fail(last_error());

  const std::string pattern = (target.parent_path() / ".quorvel-fix-XXXXXX").string();
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return core::fail(last_error());
  error = fill_temporary(fd, bytes, original);
  if (!error && ::rename(temporary.data(), target.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.data());
    return core::fail(error);
  }
  sync_folder(target.parent_path());
  return core::Ok{};
}

}  // namespace quorvel::cli
