/*
 * Puts the stdio calls behind results: each function that returns a status clears errno, writes or
 * flushes, and falls back to EIO when the failure left errno at zero. Warnings take one path, in
 * which warn and note build a core::Warning, show_warning prefixes it and adds the line feed, and
 * write_stderr sends it, escaping it for a terminal.
 */
#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/terminal_escape.h"

namespace quorvel::cli {
namespace {

core::Status<> stdout_failure() {
  // A stream error without errno (rare) still has to read as a failure.
  const int code = errno != 0 ? errno : EIO;
  return core::fail_message("failed to write stdout: " + std::error_code(code, std::system_category()).message());
}

}  // namespace

core::Status<> write_stdout(std::string_view bytes) {
  // A successful call need not reset errno, so without this an older error could be reported as
  // the cause of this failure.
  errno = 0;
  // An empty view may hold a null pointer, so fwrite is skipped for it, but the flush below still
  // runs.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (written && std::fflush(stdout) == 0) return core::Ok{};
  return stdout_failure();
}

core::Status<> flush_stdout() {
  errno = 0;
  // The error flag stays set after an earlier failed write, even when fflush has nothing left to
  // send and succeeds.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return core::Ok{};
  return stdout_failure();
}

core::Status<int> write_stream(std::FILE* stream, std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return core::Ok{};
  return core::fail(errno != 0 ? errno : EIO);
}

core::Status<int> flush_stream(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0) return core::Ok{};
  return core::fail(errno != 0 ? errno : EIO);
}

void write_stderr(std::string_view bytes, std::FILE* err) {
  // Messages quote file names, rule names and document text; on a terminal
  // none of it may drive the terminal.
  if (::isatty(::fileno(err)) == 1) {
    const std::string shown = core::escape_control_chars(bytes);
    std::fwrite(shown.data(), 1, shown.size(), err);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), err);
}

void show_warning(const core::Warning& warning, std::FILE* err) { write_stderr(warning_line(warning) + "\n", err); }

void warn(std::string_view text, std::FILE* err) { show_warning(core::warning(std::string(text)), err); }

void note(std::string_view text, std::FILE* err) { show_warning(core::note(std::string(text)), err); }

std::string warning_line(const core::Warning& warning) {
  const std::string_view prefix =
      warning.kind == core::WarningKind::Note ? "quorvel: note: " : "quorvel: warning: ";
  return std::string(prefix) + warning.text;
}

void show_warnings(const core::Warnings& warnings, std::FILE* err) {
  for (const core::Warning& warning : warnings) show_warning(warning, err);
}

}  // namespace quorvel::cli
