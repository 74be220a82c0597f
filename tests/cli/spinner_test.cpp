#include "cli/spinner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace quorvel::cli {
namespace {

// Captures what the spinner writes through a memory stream.
struct Capture {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&buffer, &size);
  ~Capture() {
    std::fclose(file);
    std::free(buffer);
  }
  std::string text() {
    std::fflush(file);
    return std::string(buffer, size);
  }
};

TEST(Spinner, SuppressedOrNotATerminalDrawsAndErasesNothing) {
  for (const bool suppressed : {true, false}) {
    Capture capture;
    {
      AiSpinner spinner;
      start_ai_spinner_into(spinner, suppressed, capture.file, /*is_terminal=*/suppressed);
      report_judge_progress(spinner, 0, 3);
      stop_ai_spinner(spinner);
    }
    EXPECT_EQ(capture.text(), "");
  }
}

// The spinner's frames arrive through a pipe, so the test waits for them as
// they come rather than sleeping for a time a loaded machine might overrun.
class FramePipe {
 public:
  FramePipe() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    read_end_ = fds[0];
    file_ = ::fdopen(fds[1], "w");
  }
  ~FramePipe() {
    close_writer();
    ::close(read_end_);
  }
  std::FILE* file() const { return file_; }
  void close_writer() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }
  // Reads until `done` holds for what has arrived or the writer is closed; the
  // deadline only stops a broken spinner from hanging the test.
  template <typename Done>
  void read_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(text_) && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{.fd = read_end_, .events = POLLIN, .revents = 0};
      if (::poll(&waiting, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
      if (got <= 0) return;
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const std::string& text() const { return text_; }

 private:
  int read_end_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

std::size_t count_frames(const std::string& out) {
  std::size_t frames = 0;
  for (std::size_t at = out.find("Reviewing"); at != std::string::npos; at = out.find("Reviewing", at + 1)) {
    ++frames;
  }
  return frames;
}

TEST(Spinner, FramesAdvanceWithTimeAndTheLineIsErasedOnce) {
  FramePipe pipe;
  {
    AiSpinner spinner;
    start_ai_spinner_into(spinner, false, pipe.file(), true);
    report_judge_progress(spinner, 3, 3);
    // Frames advance with time, not with progress: a second one comes unasked.
    pipe.read_until([](const std::string& out) { return count_frames(out) >= 2; });
    stop_ai_spinner(spinner);
    stop_ai_spinner(spinner);
  }  // the destructor stops again: still one erase
  pipe.close_writer();
  pipe.read_until([](const std::string&) { return false; });
  const std::string& out = pipe.text();
  EXPECT_GE(count_frames(out), 2u);
  EXPECT_NE(out.find(" Reviewing with AI rules (section 3 of 3)…"), std::string::npos);
  EXPECT_EQ(out.find("section 4 of 3"), std::string::npos);
  const std::string erase = "\r\x1b[2K";
  ASSERT_GE(out.size(), erase.size());
  EXPECT_EQ(out.substr(out.size() - erase.size()), erase);
  // Every frame starts with the erase sequence, then exactly one more at the end.
  std::size_t erases = 0;
  for (std::size_t at = out.find(erase); at != std::string::npos; at = out.find(erase, at + 1)) ++erases;
  EXPECT_EQ(erases, count_frames(out) + 1);
}

TEST(Spinner, StoppedWithoutProgressStillErasesOnce) {
  Capture capture;
  {
    AiSpinner spinner;
    start_ai_spinner_into(spinner, false, capture.file, true);
    stop_ai_spinner(spinner);
  }
  EXPECT_EQ(capture.text(), "\r\x1b[2K");
}

}  // namespace
}  // namespace quorvel::cli
