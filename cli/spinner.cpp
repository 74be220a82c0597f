/*
 * Draws a progress line for the AI review from its own thread, while the judging side only stores
 * two counters. Both sides share a SpinnerState, whose `running` flag keeps the loop alive.
 * stop_ai_spinner ends the thread and wipes the line, and the destructor calls it too, so an early
 * return leaves no thread behind.
 */
#include "cli/spinner.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "core/fatal.h"

namespace quorvel::cli {

namespace {

constexpr const char* kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
// Also about the longest wait in stop_ai_spinner, as `running` is read once per tick.
constexpr auto kTick = std::chrono::milliseconds(120);

void draw_frames(std::shared_ptr<SpinnerState> state, std::FILE* out) {
  std::uint64_t tick = 0;
  while (state->running.load(std::memory_order_relaxed)) {
    const std::uint64_t total = state->total.load(std::memory_order_relaxed);
    if (total != 0) {
      const std::uint64_t done = state->done.load(std::memory_order_relaxed);
      // Shows the section being worked on: 2 done of 5 gives 3, and 5 done of 5 stays at 5.
      const std::uint64_t section = std::min(done + 1, total);
      const std::string line = fmt::format("\r\x1b[2K{} Reviewing with AI rules (section {} of {})…",
                                           kFrames[tick % 10], section, total);
      std::fwrite(line.data(), 1, line.size(), out);
      std::fflush(out);
    }
    std::this_thread::sleep_for(kTick);
    ++tick;
  }
}

}  // namespace

void start_ai_spinner_into(AiSpinner& spinner, bool suppressed, std::FILE* out,
                                 bool is_terminal) {
  spinner.out_ = out;
  if (suppressed || !is_terminal) return;
  // Set before the thread starts, or its loop could end at once.
  spinner.state_->running.store(true, std::memory_order_relaxed);
  try {
    std::lock_guard guard(spinner.lock_);
    spinner.thread_.emplace(draw_frames, spinner.state_, out);
  } catch (const std::exception& error) {
    core::fatal(fmt::format("failed to start the AI-review spinner: {}", error.what()));
  }
}

void start_ai_spinner(AiSpinner& spinner, bool suppressed) {
  start_ai_spinner_into(spinner, suppressed, stderr, isatty(STDERR_FILENO) == 1);
}

void report_judge_progress(AiSpinner& spinner, std::uint64_t done, std::uint64_t total) {
  // A frame may pair the new `done` with the old `total`; the clamp in draw_frames covers that.
  spinner.state_->done.store(done, std::memory_order_relaxed);
  spinner.state_->total.store(total, std::memory_order_relaxed);
}

void stop_ai_spinner(AiSpinner& spinner) {
  // Lets one caller through, so a repeated stop does nothing.
  if (!spinner.state_->running.exchange(false, std::memory_order_relaxed)) return;
  std::optional<std::thread> thread;
  {
    std::lock_guard guard(spinner.lock_);
    thread.swap(spinner.thread_);
  }
  if (thread && thread->joinable()) thread->join();
  // Wiped after the join, or a last frame could be drawn over the cleared line.
  std::fputs("\r\x1b[2K", spinner.out_);
  std::fflush(spinner.out_);
}

void finish_judge_progress(AiSpinner& spinner) { stop_ai_spinner(spinner); }

AiSpinner::~AiSpinner() { stop_ai_spinner(*this); }

}  // namespace quorvel::cli
