/*
 * Writes the loading line and download progress straight to the standard error descriptor, with
 * progress kept on one line that is redrawn in place.
 */
#include "judge/local_notices.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace quorvel::judge {

namespace {

void write_standard_error(std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text or be interrupted by a signal, so the loop goes on
    // with the rest. Any other failure drops the notice, and loading continues.
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string byte_count(double bytes) {
  // Decimal units: 1,234,567,890 bytes read "1.23 GB" and 1,500,000 read "1.5 MB".
  if (bytes >= 1e9) return fmt::format("{:.2f} GB", bytes / 1e9);
  if (bytes >= 1e6) return fmt::format("{:.1f} MB", bytes / 1e6);
  return fmt::format("{:.0f} kB", bytes / 1e3);
}

// Redraws at most four times a second; the first drawing waits as long, so a
// small download shows nothing.
class ProgressLine {
 public:
  void operator()(const HubDownloadProgress& progress) {
    auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      start_ = last_ = now;
    }
    if (progress.done) {
      if (drawn_) write_standard_error("\n");
      // Resetting makes the next download, such as a further weight file, start its own clock with
      // the same object.
      started_ = drawn_ = false;
      return;
    }
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    // The average since the first call, not since the last redraw: 10 MB after 2 seconds shows 5.0
    // MB/s.
    double rate = seconds > 0 ? static_cast<double>(progress.received) / seconds : 0;
    // Returns to the first column and erases the line, so a shorter text leaves no remains.
    std::string text = "\r\x1b[2Kquorvel-judge: downloading " + byte_count(static_cast<double>(progress.received));
    if (progress.total) text += " of " + byte_count(static_cast<double>(*progress.total));
    text += " (" + byte_count(rate) + "/s)";
    write_standard_error(text);
    drawn_ = true;
  }

 private:
  bool started_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

LocalBackendNotices standard_error_notices() {
  LocalBackendNotices notices;
  notices.line = [](std::string_view line) { write_standard_error(std::string(line) + "\n"); };
  if (::isatty(STDERR_FILENO) == 1) {
    // std::function needs a copyable target, and through the shared pointer all copies keep one
    // drawing state.
    auto progress = std::make_shared<ProgressLine>();
    notices.progress = [progress](const HubDownloadProgress& p) { (*progress)(p); };
  }
  return notices;
}

}  // namespace quorvel::judge
