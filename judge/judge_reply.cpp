/*
 * Takes a chat answer down to sorted findings in steps. extract_chat_text finds the reply text;
 * parse_lenient_findings then tries each candidate slice of it, and the first one that reads
 * completely goes to partition_findings. The candidates are views into the reply, so the reply
 * must outlive them. Nothing is kept between calls.
 */
#include "judge/judge_reply.h"

#include <array>
#include <cfloat>
#include <cmath>

#include "core/unicode.h"
#include "judge/internal/json_array.h"

namespace quorvel::judge {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxShownChars = 300;

// None means the content has the wrong type. An array without any text still gives an empty
// string, which then fails later, when it is read as findings.
std::optional<std::string> text_of_content(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  std::string text;
  for (const Json& part : content) {
    if (part.is_string()) {
      text += part.get_ref<const std::string&>();
    } else if (part.is_object()) {
      auto inner = part.find("text");
      if (inner != part.end() && inner->is_string()) text += inner->get_ref<const std::string&>();
    }
  }
  return text;
}

const Json* first_member(const Json& answer, const char* list, const char* inner) {
  if (!answer.is_object()) return nullptr;
  auto items = answer.find(list);
  if (items == answer.end() || !items->is_array() || items->empty()) return nullptr;
  const Json& first = items->front();
  if (!first.is_object()) return nullptr;
  auto found = first.find(inner);
  return found == first.end() ? nullptr : &*found;
}

std::optional<float> confidence_of(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return to_float(value.get<double>());
}

// One element of a judge answer: an object with at least "rule" and "quote",
// or an array of two to five values in member order.
std::optional<core::JudgeFinding> read_element(const Json& element) {
  // The size limits apply to arrays alone; an object may carry extra members, which are ignored.
  // In an array the places are rule, quote, explanation, confidence, rewrite.
  if (element.is_array() && (element.size() < 2 || element.size() > 5)) return std::nullopt;
  if (!element.is_array() && !element.is_object()) return std::nullopt;
  using internal::member_or_element;
  const Json* rule = member_or_element(element, "rule", 0);
  const Json* quote = member_or_element(element, "quote", 1);
  const Json* explanation = member_or_element(element, "explanation", 2);
  const Json* confidence = member_or_element(element, "confidence", 3);
  const Json* rewrite = member_or_element(element, "suggested_rewrite", 4);
  if (rule == nullptr || !rule->is_string() || quote == nullptr || !quote->is_string()) return std::nullopt;
  if (explanation != nullptr && !explanation->is_string()) return std::nullopt;
  // A null rewrite counts as absent, whereas a null explanation or confidence refuses the element.
  if (rewrite != nullptr && !rewrite->is_string() && !rewrite->is_null()) return std::nullopt;
  core::JudgeFinding finding{.rule = rule->get<std::string>(),
                             .quote = quote->get<std::string>(),
                             .explanation = explanation != nullptr ? explanation->get<std::string>() : "",
                             .confidence = 0.5F};
  // An absent confidence keeps the 0.5 set above; one that is present but not a number refuses the
  // element instead of falling back to 0.5.
  if (confidence != nullptr) {
    auto value = confidence_of(*confidence);
    if (!value) return std::nullopt;
    finding.confidence = *value;
  }
  if (rewrite != nullptr && rewrite->is_string()) finding.suggested_rewrite = rewrite->get<std::string>();
  return finding;
}

std::optional<std::vector<core::JudgeFinding>> read_answer(std::string_view candidate) {
  auto array = internal::parse_record_array(candidate);
  if (!array) return std::nullopt;
  std::vector<core::JudgeFinding> findings;
  findings.reserve(array->size());
  for (const Json& element : *array) {
    auto finding = read_element(element);
    // One unreadable element gives up the whole candidate, so a partly understood list is never
    // returned.
    if (!finding) return std::nullopt;
    findings.push_back(std::move(*finding));
  }
  return findings;
}

// Drops an opening fence with its language tag and a closing fence.
std::string_view strip_fence(std::string_view text) {
  if (!text.starts_with("```")) return text;
  text.remove_prefix(3);
  const std::size_t line_end = text.find('\n');
  // "```json\n[]\n```" loses its first three characters, then everything through the first
  // newline, then the closing fence, leaving "[]". Without a newline the language tag stays in
  // front, and the bracket slice in json_reply_candidates gets past it.
  if (line_end != std::string_view::npos) text.remove_prefix(line_end + 1);
  std::string_view body = core::trim_white_space_end(text);
  if (body.ends_with("```")) text = body.substr(0, body.size() - 3);
  return core::trim_white_space(text);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

float to_float(double value) {
  // NaN needs its own line, since it compares false with every limit below.
  if (std::isnan(value)) return std::nanf("");
  // Anything from FLT_MAX up to half a unit in its last place still rounds to
  // FLT_MAX; past that the nearest float is infinite.
  const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  // FLT_MAX is 2^128 - 2^104 and its last place is worth 2^104, so the limit is 2^128 - 2^103. A
  // value exactly there is a tie that rounds to even, which is infinity, so the comparison
  // includes it.
  if (value >= limit) return INFINITY;
  if (value <= -limit) return -INFINITY;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

std::optional<std::string> extract_chat_text(const Json& answer) {
  // A first choice without a message object, or whose message has no content member, falls through
  // to "results".
  if (const Json* content = first_member(answer, "choices", "message")) {
    if (content->is_object()) {
      auto inner = content->find("content");
      if (inner != content->end()) return text_of_content(*inner);
    }
  }
  if (const Json* content = first_member(answer, "results", "content")) return text_of_content(*content);
  return std::nullopt;
}

std::string truncate_chars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so "é" counts once. The
    // cut falls on the first byte of character 301 and never splits a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxShownChars) return std::string(text.substr(0, i)) + "\u2026";
    ++chars;
  }
  return std::string(text);
}

std::vector<std::string_view> json_reply_candidates(std::string_view reply) {
  const std::string_view text = strip_fence(core::trim_white_space(reply));
  std::vector<std::string_view> candidates = {text};
  const std::size_t open = text.find('[');
  const std::size_t close = text.rfind(']');
  // The order test turns away text such as "] then [", where the length would wrap around. For a
  // bare array the slice equals the first candidate and is simply tried twice.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    candidates.push_back(text.substr(open, close - open + 1));
  }
  return candidates;
}

core::Result<SplitFindings, core::JudgeError> parse_lenient_findings(std::string_view reply) {
  const auto bad_reply = [&] {
    return core::fail(core::JudgeError{.kind = core::JudgeErrorKind::BadReply, .message = truncate_chars(reply)});
  };
  if (!core::is_valid_utf8(reply)) return bad_reply();
  for (std::string_view candidate : json_reply_candidates(reply)) {
    // Prose with brackets of its own can defeat both candidates: "see [1]: [...]" is sliced from
    // "[1]", which is not one JSON array, and the reply is refused.
    if (auto findings = read_answer(candidate)) return partition_findings(std::move(*findings));
  }
  return bad_reply();
}

bool explanation_negates(const core::JudgeFinding& finding) {
  static constexpr std::array<std::string_view, 13> kPhrases = {
      "does not violate", "do not violate",  "doesn't violate", "not a violation", "not violated",
      "no violation",     "does not flag",   "do not flag",     "doesn't flag",    "nothing to flag",
      "no issues found",  "no problems found", "complies with the rule"};
  // Text that cannot be read as UTF-8 counts as no negation, so the finding is kept.
  if (!core::is_valid_utf8(finding.explanation) || !core::is_valid_utf8(finding.rule)) return false;
  const std::string explanation = core::to_lower(finding.explanation);
  for (std::string_view phrase : kPhrases) {
    if (contains(explanation, phrase)) return true;
  }
  std::string_view name = finding.rule;
  // "core/empty-hedge" becomes "empty hedge", and the explanation is searched for "no empty
  // hedge", "not a empty hedge" and "not an empty hedge".
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string words(name);
  for (char& c : words) {
    if (c == '-') c = ' ';
  }
  words = core::to_lower(words);
  // A rule such as "core/" leaves no words; the search would then be for a bare "no " and would
  // drop unrelated findings.
  if (core::trim_white_space(words).empty()) return false;
  return contains(explanation, "no " + words) || contains(explanation, "not a " + words) ||
         contains(explanation, "not an " + words);
}

SplitFindings partition_findings(std::vector<core::JudgeFinding> findings) {
  SplitFindings split;
  for (core::JudgeFinding& finding : findings) {
    (explanation_negates(finding) ? split.negated : split.kept).push_back(std::move(finding));
  }
  return split;
}

}  // namespace quorvel::judge
