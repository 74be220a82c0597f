/*
 * Collects report text and passes it to the sink by the piece, keeping the first failure so that
 * later calls return it without reaching the sink again.
 */
#include "cli/report_stream.h"

#include <utility>

namespace quorvel::cli {

ReportStream::ReportStream(ReportSink sink) : sink_(std::move(sink)) {
  // One piece plus the finding that filled it, so the text seldom grows.
  text_.reserve(2 * kReportPieceBytes);
}

core::Status<> ReportStream::pass_if_full() {
  if (failure_) return core::fail(*failure_);
  if (text_.size() < kReportPieceBytes) return core::Ok{};
  return pass();
}

core::Status<> ReportStream::finish() {
  if (failure_) return core::fail(*failure_);
  if (text_.empty()) return core::Ok{};
  return pass();
}

core::Status<> ReportStream::pass() {
  auto passed = sink_(text_);
  // Cleared after a failure too, so a rejected piece is not kept.
  text_.clear();
  if (!passed) failure_ = passed.error();
  return passed;
}

ReportSink append_to(std::string& out) {
  // Holds a reference, so `out` must outlive the sink.
  return [&out](std::string_view piece) -> core::Status<> {
    out += piece;
    return core::Ok{};
  };
}

}  // namespace quorvel::cli
