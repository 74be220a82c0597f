// Where `quorvel learn` writes its report lines: standard output in the
// command, a string in tests. Every line is escaped for the terminal, since
// ids, messages and reasons may carry text the model wrote.
//
//   StreamReport out(stdout);
//   if (auto written = out.line("Kept 3 of 5 candidates."); !written) return fail(written.error());
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::learn {

class ReportOut {
 public:
  virtual ~ReportOut() = default;
  // Writes the escaped line and a line feed; the error is the system's text.
  core::Status<> line(std::string_view text);

 protected:
  virtual core::Status<> write(std::string_view bytes) = 0;
};

// Lines written to a C stream, flushed one by one.
class StreamReport : public ReportOut {
 public:
  explicit StreamReport(std::FILE* stream) : stream_(stream) {}

 protected:
  core::Status<> write(std::string_view bytes) override;

 private:
  std::FILE* stream_;
};

// Lines kept in memory.
class StringReport : public ReportOut {
 public:
  const std::string& text() const { return text_; }

 protected:
  core::Status<> write(std::string_view bytes) override {
    text_ += bytes;
    return core::Ok{};
  }

 private:
  std::string text_;
};

// Invalid UTF-8 sequences replaced by U+FFFD, one for each byte.
std::string lossy_utf8(std::string_view bytes);

// A path as shown in messages and report lines.
inline std::string display_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// `text` as a double-quoted literal: backslash and quotation mark escaped, tab,
// carriage return and line feed as \t \r \n, other controls as \u{hex}.
std::string quoted_literal(std::string_view text);

}  // namespace quorvel::learn
