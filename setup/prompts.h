// The questions of the line-mode setup: each writes its prompt and one space,
// reads one answer line, and re-asks when the answer does not read. End of
// input is never an error: it takes the default. A failure to write or read
// comes back as its text.
//
//   StdioConversation io;
//   auto floor = ask_text(io, "Judge confidence floor", "0.6");
//   auto yes = ask_yes_no(io, "Enable the judge?", false);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "setup/init_records.h"

namespace quorvel::setup {

// Where the line-mode questions go and their answers come from.
class Conversation {
 public:
  virtual ~Conversation() = default;
  // Writes and flushes `text`.
  virtual core::Status<> write(std::string_view text) = 0;
  // Writes `prompt`, then reads one line without its line feed, or none at end
  // of input. For a `secret` line from a terminal, echo goes off before the
  // prompt is written, so nothing typed after the prompt shows.
  virtual core::Result<std::optional<std::string>> ask(std::string_view prompt, bool secret) = 0;
};

// The trimmed line, or none at end of input (after writing a line feed, so
// the next output starts on a new line).
core::Result<std::optional<std::string>> prompt_line(Conversation& io, std::string_view prompt,
                                                     bool secret = false);

// "{question} [{default}]:"; end of input or an empty answer gives the default.
core::Result<std::string> ask_text(Conversation& io, std::string_view question, std::string_view fallback);

// "{label}:"; end of input or an empty answer gives none.
core::Result<std::optional<std::string>> ask_optional_text(Conversation& io, std::string_view label);

// The (variable, key) pair typed, read without echo on a terminal, or none
// after "  No key stored; quorvel reads ${variable} at run time.".
core::Result<CredentialPairs> ask_api_key(Conversation& io, std::string_view label, std::string_view variable);

// Writes the question and the numbered items, then asks "Choice [{n}]:" until
// an item number comes back; gives the item's index.
core::Result<std::size_t> ask_choice(Conversation& io, std::string_view question,
                                     const std::vector<std::string_view>& items, std::size_t fallback);

// "{question} [Y/n]:" or "[y/N]:", until y, yes, n or no (any case).
core::Result<bool> ask_yes_no(Conversation& io, std::string_view question, bool fallback);

// An unsigned decimal number: digits only, one leading "+" allowed, no overflow.
std::optional<std::size_t> parse_unsigned(std::string_view text);

}  // namespace quorvel::setup
