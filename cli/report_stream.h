// Reports that repeat each finding's line or message (JSON, full, the pretty
// list) can be far larger than the document, so they are never held whole: a
// renderer appends to a ReportStream's text, and the stream hands it to its
// sink in pieces of about kReportPieceBytes.
//
//   ReportStream out([](std::string_view piece) { return write_stdout(piece); });
//   for (const auto& finding : findings) {
//     out.text() += finding.message;
//     if (auto passed = out.pass_if_full(); !passed) return passed;
//   }
//   return out.finish();
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::cli {

// Takes one piece of a report; a failure stops the report.
using ReportSink = std::function<core::Status<>(std::string_view)>;

inline constexpr std::size_t kReportPieceBytes = 64 * 1024;

class ReportStream {
 public:
  explicit ReportStream(ReportSink sink);

  // What is still to be handed on; renderers append here.
  std::string& text() { return text_; }

  // Hands the text on once it holds a piece's worth. After a failed piece the
  // stream takes nothing more: every later call returns that failure at once.
  core::Status<> pass_if_full();

  // Hands on what is left.
  core::Status<> finish();

 private:
  core::Status<> pass();

  ReportSink sink_;
  std::string text_;
  std::optional<core::Error> failure_;
};

// A sink that appends every piece to `out`, for the renderers that return text.
ReportSink append_to(std::string& out);

}  // namespace quorvel::cli
