// The command line's one writer of standard output and standard error (the
// spinner alone draws on its own). Warnings and notes arrive as values and get
// their "quorvel: warning: " or "quorvel: note: " prefix here. Standard output
// is written through write_stdout, so a closed pipe or a full disk is a
// failure, never a silent success; errors on standard error have nowhere to go.
//
//   show_warnings(linted->result.warnings);
//   warn("--max-warnings abc is not a number; no warning limit applies");
//   if (auto written = write_stdout(report); !written) return core::fail(written.error());
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/warning.h"

namespace quorvel::cli {

// Writes and flushes; fails with "failed to write stdout: {}" and the system's
// text for the error.
core::Status<> write_stdout(std::string_view bytes);

// Flushes what is still buffered for standard output, with write_stdout's failure.
core::Status<> flush_stdout();

// Writes to an output stream a test may stand in for standard output; the
// error is errno's value (EIO when the stream set none).
core::Status<int> write_stream(std::FILE* stream, std::string_view bytes);

// Flushes such a stream, with write_stream's error.
core::Status<int> flush_stream(std::FILE* stream);

// Writes `bytes` to standard error (or the stream given): as they are to a file
// or a pipe, with control characters escaped to a terminal.
void write_stderr(std::string_view bytes, std::FILE* err = stderr);

// "quorvel: warning: {text}" and "quorvel: note: {text}", one line each.
void warn(std::string_view text, std::FILE* err = stderr);
void note(std::string_view text, std::FILE* err = stderr);

// The line that warn or note writes for `warning`, without its line feed.
std::string warning_line(const core::Warning& warning);

// One warning through warn or note, by its kind; then each of a list, in order.
void show_warning(const core::Warning& warning, std::FILE* err = stderr);
void show_warnings(const core::Warnings& warnings, std::FILE* err = stderr);

}  // namespace quorvel::cli
