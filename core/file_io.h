// Reading and replacing whole files. Every folder reads a document, a rule or a
// configuration file through read_file, and replaces one through replace_file,
// so the checks (size cap, regular file, UTF-8) and the crash-safe write live in
// one place. Interrupted system calls are retried here and nowhere else.
//
//   auto text = read_file(path, {.require_utf8 = true});   // a regular file of at most 16 MiB
//   if (!text) return fail_message(fmt::format("failed to read {}: {}", path, to_string(text.error())));
//   auto written = replace_file(path, fixed);             // keeps the file's mode
//   auto saved = replace_file(secret, json, {.mode = 0600});  // creates or replaces, owner-only
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace quorvel::core {

// Why a read failed.
struct FileError {
  enum class Kind : std::uint8_t {
    System,      // the operating system refused; `system` holds its error
    NotUtf8,     // the bytes are not valid UTF-8 and the caller asked for text
    TooLarge,    // more than `limit` bytes
    NotRegular,  // not a regular file once links are followed
  };
  Kind kind = Kind::System;
  std::error_code system;
  std::uint64_t limit = 0;

  bool operator==(const FileError&) const = default;
};

// The error's display text: the system's own text ("No such file or
// directory"), "stream did not contain valid UTF-8", "larger than the {limit}
// byte limit" or "not a regular file".
std::string to_string(const FileError& error);

// Whether nothing exists at the path (a path through a regular file included).
bool is_not_found(const FileError& error);

// The cap on a file the system reads for itself: a rule, a manifest, a
// configuration or a credentials file.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{16} << 20;
// The cap on a document, which may be a stream of unknown length.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{1} << 30;

struct ReadOptions {
  std::uint64_t max_bytes = kMaxFileBytes;  // a longer file or stream fails with TooLarge
  // Refuse everything but a regular file (links are followed) before reading.
  // Off, a FIFO is read too, as a document may be; folders, devices and
  // sockets are refused either way.
  bool regular_only = true;
  bool require_utf8 = false;  // refuse bytes that are not valid UTF-8
};

// What identifies one version of a file: a replacement given the stamp of the
// version that was read leaves a file that has changed since then alone.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The whole content of the file at `path`. With `stamp`, a regular file's
// stamp as it was opened is stored there.
Result<std::string, FileError> read_file(const std::filesystem::path& path, const ReadOptions& options = {},
                                         FileStamp* stamp = nullptr);

// Everything left to read on an open descriptor (standard input, a pipe); the
// descriptor stays open. `regular_only` does not apply.
Result<std::string, FileError> read_descriptor(int fd, const ReadOptions& options = {});

struct ReplaceOptions {
  // The permission bits of the new file, whatever the umask. With a mode the
  // file is created when missing, and a symbolic link at `path` is itself
  // replaced. Without one the file must already exist: links are followed and
  // the target replaced, keeping its permission bits (and its owner and group
  // where the process may set them), and a file the process may not write is
  // refused with EACCES as a plain overwrite would be.
  std::optional<unsigned> mode;
  // The file must still be this version just before it is replaced, else the
  // replacement fails with ReplaceErrc::ChangedSinceRead and the file is left.
  std::optional<FileStamp> unchanged_since;
};

// The failures of a replacement that are not the system's own.
enum class ReplaceErrc {
  ChangedSinceRead = 1,  // "the file changed since it was read; it was left as it is"
  NotRegular,            // "not a regular file"
};
std::error_code make_error_code(ReplaceErrc code);

// Writes `bytes` to a new file in the same folder (created exclusively, never
// through a link), flushes it to disk and renames it over `path`, so a reader
// sees the old file or the whole new one and a crash or a full disk leaves the
// old file. Without a mode, only a regular file is replaced, and one with
// several hard links is rewritten in place so that every name sees the new
// text. The error is the system's or a ReplaceErrc.
Status<std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                     const ReplaceOptions& options = {});

}  // namespace quorvel::core

template <>
struct std::is_error_code_enum<quorvel::core::ReplaceErrc> : std::true_type {};
