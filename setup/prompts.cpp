/*
 * Builds typed questions on top of one primitive. prompt_line writes a prompt through the
 * Conversation and gives an error, none at end of input, or a trimmed line; the other questions
 * interpret those three outcomes. Since the looping questions accept none as their default, an
 * exhausted input ends them instead of repeating the prompt forever.
 */
#include "setup/prompts.h"

#include <fmt/format.h>

#include <limits>

#include "core/terminal_escape.h"
#include "core/unicode.h"

namespace quorvel::setup {

core::Result<std::optional<std::string>> prompt_line(Conversation& io, std::string_view prompt, bool secret) {
  auto line = io.ask(fmt::format("{} ", prompt), secret);
  if (!line) return core::fail(line.error());
  if (!*line) {
    if (auto written = io.write("\n"); !written) return core::fail(written.error());
    return std::optional<std::string>();
  }
  // Trimming means a line of blanks arrives as an empty answer, which the callers treat like a
  // plain Enter.
  return std::optional<std::string>(std::string(core::trim_white_space(**line)));
}

core::Result<std::string> ask_text(Conversation& io, std::string_view question, std::string_view fallback) {
  // A default can come from a configuration file: it reaches the terminal escaped.
  auto answer = prompt_line(io, fmt::format("{} [{}]:", question, core::escape_control_chars(fallback)));
  if (!answer) return core::fail(answer.error());
  // Returns the fallback as given; the escaped form is for display only and must not reach the
  // configuration.
  if (!*answer || (*answer)->empty()) return std::string(fallback);
  return std::move(**answer);
}

core::Result<std::optional<std::string>> ask_optional_text(Conversation& io, std::string_view label) {
  auto answer = prompt_line(io, fmt::format("{}:", label));
  if (!answer) return core::fail(answer.error());
  // An empty line is folded into none here; end of input already is none and passes through below.
  if (*answer && (*answer)->empty()) return std::optional<std::string>();
  return answer;
}

core::Result<CredentialPairs> ask_api_key(Conversation& io, std::string_view label, std::string_view variable) {
  auto answer = prompt_line(io, fmt::format("{} (Enter to skip and use ${}):", label, variable), /*secret=*/true);
  if (!answer) return core::fail(answer.error());
  if (!*answer || (*answer)->empty()) {
    auto written = io.write(fmt::format("  No key stored; quorvel reads ${} at run time.\n", variable));
    if (!written) return core::fail(written.error());
    return CredentialPairs{};
  }
  // Holds one pair at most, so a caller can append the result to other credentials without
  // checking it first.
  return CredentialPairs{{std::string(variable), std::move(**answer)}};
}

// Gives none instead of a partial value: "12" is 12 and "+7" is 7, but "+", "1a" and "-1" are
// rejected.
std::optional<std::size_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, so `value * 10 + digit` cannot wrap. If the maximum were 255,
    // "255" would pass, as 25 is not above (255 - 5) / 10 = 25, and "256" would fail, as 25 is
    // above 249 / 10 = 24.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Items are numbered from 1 on screen and from 0 in code: a fallback of 1 shows "Choice [2]:", and
// typing 3 gives 2. The fallback is returned without a range check, so it must be a valid index.
core::Result<std::size_t> ask_choice(Conversation& io, std::string_view question,
                                     const std::vector<std::string_view>& items, std::size_t fallback) {
  std::string listing = fmt::format("{}\n", question);
  for (std::size_t i = 0; i < items.size(); ++i) listing += fmt::format("  {}) {}\n", i + 1, items[i]);
  if (auto written = io.write(listing); !written) return core::fail(written.error());
  while (true) {
    auto answer = prompt_line(io, fmt::format("Choice [{}]:", fallback + 1));
    if (!answer) return core::fail(answer.error());
    if (!*answer || (*answer)->empty()) return fallback;
    std::optional<std::size_t> number = parse_unsigned(**answer);
    // Ruling out 0 first keeps the subtraction from wrapping around.
    if (number && *number >= 1 && *number <= items.size()) return *number - 1;
    auto written = io.write(fmt::format("Please enter a number 1-{}.\n", items.size()));
    if (!written) return core::fail(written.error());
  }
}

core::Result<bool> ask_yes_no(Conversation& io, std::string_view question, bool fallback) {
  // The capital letter marks what Enter gives. The prompt is built once, as it stays the same on
  // each retry.
  const std::string prompt = fmt::format("{} [{}]:", question, fallback ? "Y/n" : "y/N");
  while (true) {
    auto answer = prompt_line(io, prompt);
    if (!answer) return core::fail(answer.error());
    if (!*answer || (*answer)->empty()) return fallback;
    const std::string lower = core::to_lower(**answer);
    if (lower == "y" || lower == "yes") return true;
    if (lower == "n" || lower == "no") return false;
    if (auto written = io.write("Please answer y or n.\n"); !written) return core::fail(written.error());
  }
}

}  // namespace quorvel::setup
