// The one-line animation on standard error while inferential rules are judged.
// The judge pass reports progress from the main thread; a spinner thread
// redraws the line from those counts every 120 ms. Stopping joins the thread and
// clears the line, so later output never interleaves with a frame.
//
//   AiSpinner spinner;
//   start_ai_spinner(spinner, quiet || format == "json");
//   lint(..., [&](auto done, auto total) { report_judge_progress(spinner, done, total); });
//   finish_judge_progress(spinner);  // also done when `spinner` goes out of scope
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel::cli {

struct SpinnerState {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> running{false};
};

class AiSpinner {
 public:
  AiSpinner() : state_(std::make_shared<SpinnerState>()) {}
  AiSpinner(AiSpinner&&) = delete;
  AiSpinner& operator=(AiSpinner&&) = delete;
  ~AiSpinner();

 private:
  friend void start_ai_spinner_into(AiSpinner&, bool, std::FILE*, bool);
  friend void report_judge_progress(AiSpinner&, std::uint64_t, std::uint64_t);
  friend void stop_ai_spinner(AiSpinner&);

  std::shared_ptr<SpinnerState> state_;
  std::mutex lock_;
  std::optional<std::thread> thread_;
  std::FILE* out_ = stderr;
};

// Starts the spinner unless `suppressed` or standard error is not a terminal.
// The handle is built in place because it owns a thread and a lock.
void start_ai_spinner(AiSpinner& spinner, bool suppressed);

// Starts drawing into `out` as though it were a terminal when `is_terminal`;
// for tests.
void start_ai_spinner_into(AiSpinner& spinner, bool suppressed, std::FILE* out,
                                 bool is_terminal);

// The judge pass's progress callback: stores the counts and returns at once.
void report_judge_progress(AiSpinner& spinner, std::uint64_t done, std::uint64_t total);

// Stops the thread and erases the line; does nothing when not running.
void stop_ai_spinner(AiSpinner& spinner);

// The stop callback of a judged lint: the judge pass is over, so the line goes
// before any judge warning is written.
void finish_judge_progress(AiSpinner& spinner);

}  // namespace quorvel::cli
