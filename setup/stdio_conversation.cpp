/*
 * Writes prompts to standard output and reads one answer line, byte by byte, from standard input.
 * A successful write is flushed, so a prompt without a line feed shows before the read blocks.
 * Failures come back as results with an error text.
 */
#include "setup/stdio_conversation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "core/unicode.h"
#include "setup/internal/echo_off.h"

namespace quorvel::setup {
namespace {

std::string error_text(int code) { return std::strerror(code != 0 ? code : EIO); }

}  // namespace

core::Status<> StdioConversation::write(std::string_view text) {
  errno = 0;
  const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return core::Ok{};
  return core::fail_message(error_text(errno));
}

core::Result<std::optional<std::string>> StdioConversation::ask(std::string_view prompt, bool secret) {
  std::optional<internal::EchoOff> quiet;
  // Echo goes off before the prompt appears, so a quick typist's first keys stay hidden too.
  if (secret) quiet.emplace(STDIN_FILENO);
  if (auto written = write(prompt); !written) return core::fail(written.error());
  std::string line;
  while (true) {
    errno = 0;
    const int c = std::getc(stdin);
    if (c == EOF) {
      if (std::ferror(stdin)) {
        const int code = errno;
        // Cleared so that a later ask can try reading again.
        std::clearerr(stdin);
        return core::fail_message(error_text(code));
      }
      // End of input with nothing read gives no answer, unlike an empty line, which gives ""; a
      // last line without a line feed still counts.
      if (line.empty()) return std::optional<std::string>();
      break;
    }
    if (c == '\n') break;
    // Tested before appending, so exactly kMaxAnswerBytes bytes still pass.
    if (line.size() == kMaxAnswerBytes) {
      return core::fail_message(fmt::format("an answer is longer than {} bytes", kMaxAnswerBytes));
    }
    line += static_cast<char>(c);
  }
  if (!core::is_valid_utf8(line)) return core::fail_message("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(line));
}

}  // namespace quorvel::setup
