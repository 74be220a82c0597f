// Reading a judge's reply: the reply text out of a chat answer, the findings
// out of that text, and the filter that drops findings whose explanation says
// nothing is wrong. The reader is lenient about the wrapping (a Markdown fence,
// prose around the array, array-shaped elements) and strict about the content:
// one bad element makes the whole reply unreadable.
//
//   auto text = extract_chat_text(answer);
//   if (!text) return bad_reply(...);
//   auto findings = parse_lenient_findings(*text);  // kept, then negated
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/judge.h"
#include "core/result.h"

namespace quorvel::judge {

struct SplitFindings {
  std::vector<core::JudgeFinding> kept;
  std::vector<core::JudgeFinding> negated;
  bool operator==(const SplitFindings&) const = default;
};

// The reply text of an answer: "choices"[0]."message"."content", else
// "results"[0]."content". A string content is the text; an array gives the
// concatenation of its string elements and of its elements' "text" strings.
// None for any other shape, and "results" is not consulted once "choices"
// offered a content of another type.
std::optional<std::string> extract_chat_text(const nlohmann::ordered_json& answer);

// The first 300 characters of `text` and "…" when it is longer.
std::string truncate_chars(std::string_view text);

// The texts a lenient reader tries, in order, for a reply that should hold one
// JSON array: the trimmed reply with a Markdown fence (and its language tag)
// removed, then the slice from its first "[" to its last "]" when there is one.
std::vector<std::string_view> json_reply_candidates(std::string_view reply);

// Reads the findings of one reply. The error (BadReply) holds the reply as it
// came, cut by truncate_chars.
core::Result<SplitFindings, core::JudgeError> parse_lenient_findings(std::string_view reply);

// Whether the explanation says the rule is not violated ("does not violate",
// "no empty hedge" for core/empty-hedge, and the like).
bool explanation_negates(const core::JudgeFinding& finding);

// The findings split into kept and negated, each in the order they came.
SplitFindings partition_findings(std::vector<core::JudgeFinding> findings);

// A 64-bit number as the nearest float, out-of-range values becoming
// infinities (a plain conversion of those is undefined).
float to_float(double value);

}  // namespace quorvel::judge
