#include "cli/spinner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

TEST(Spinner, DrawsOnlyAfterATotalAndErasesOnce) {
  Capture capture;
  {
    AiSpinner spinner;
    start_ai_spinner_into(spinner, false, capture.file, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(capture.text(), "");  // no total reported yet
    report_judge_progress(spinner, 3, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop_ai_spinner(spinner);
    stop_ai_spinner(spinner);
  }  // the destructor stops again: still one erase
  const std::string out = capture.text();
  EXPECT_NE(out.find(" Reviewing with AI rules (section 3 of 3)…"), std::string::npos);
  EXPECT_EQ(out.find("section 4 of 3"), std::string::npos);
  const std::string erase = "\r\x1b[2K";
  ASSERT_GE(out.size(), erase.size());
  EXPECT_EQ(out.substr(out.size() - erase.size()), erase);
  // Every frame starts with the erase sequence, then one more erase at the end.
  std::size_t frames = 0;
  for (std::size_t at = out.find("Reviewing"); at != std::string::npos; at = out.find("Reviewing", at + 1)) {
    ++frames;
  }
  EXPECT_GE(frames, 2u);  // frames advance with time, not with progress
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
