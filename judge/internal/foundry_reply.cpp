/*
 * Turns a hosted reply body into the text of its first answer, or into an error string. The two
 * public readers differ only in the flag they pass to read_reply, which parses the body, collects
 * the text of every listed item and hands back the first. Helpers that check shapes return bare
 * reasons, and read_reply puts the provider's name in front; parse errors pass through unchanged.
 * The pointers handed between helpers point into the parsed document, which read_reply holds until
 * the texts have been copied out.
 */
#include "judge/internal/foundry_reply.h"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "judge/internal/http_chat.h"

namespace quorvel::judge::internal {

namespace {

using Json = nlohmann::ordered_json;

// Names the value that was found, for the "invalid type" messages. Strings pass through
// body_excerpt, so a long one is cut at 200 characters and its control characters become spaces.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string \"{}\"", body_excerpt(value.get<std::string>()));
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

// The one field of a record, given as an object member or as the sole element
// of an array.
core::Result<const Json*, std::string> field(const Json& record, std::string_view name, const char* key) {
  // The key is checked for objects only. An array's sole element is taken by position, so
  // {"text":"a"} and ["a"] read the same. The result points into the record and must not outlive
  // it.
  if (record.is_object()) {
    auto found = record.find(key);
    if (found == record.end()) return core::fail(fmt::format("missing field `{}`", key));
    return &*found;
  }
  if (record.is_array()) {
    if (record.empty()) return core::fail(fmt::format("invalid length 0, expected struct {} with 1 element", name));
    if (record.size() > 1) {
      return core::fail(fmt::format("invalid length {}, expected fewer elements in array", record.size()));
    }
    return &record[0];
  }
  return core::fail(fmt::format("invalid type: {}, expected struct {}", describe(record), name));
}

core::Result<std::string, std::string> string_field(const Json& record, std::string_view name, const char* key) {
  auto value = field(record, name, key);
  if (!value) return core::fail(std::move(value).error());
  if (!(*value)->is_string()) return core::fail(fmt::format("invalid type: {}, expected a string", describe(**value)));
  return (*value)->get<std::string>();
}

core::Result<const Json*, std::string> list_field(const Json& record, std::string_view name, const char* key) {
  auto value = field(record, name, key);
  if (!value) return value;
  if (!(*value)->is_array()) return core::fail(fmt::format("invalid type: {}, expected a sequence", describe(**value)));
  return *value;
}

core::Result<Json, std::string> parse_body(std::string_view body) {
  // Checked ahead of the parser, so bytes that are not UTF-8 give this one message wherever they
  // stand in the body.
  if (!core::is_valid_utf8(body)) return core::fail(std::string("invalid model response: the body is not UTF-8 text"));
  try {
    return Json::parse(body);
  } catch (const Json::exception& error) {
    // The reader's message quotes the bytes it stopped at.
    return core::fail(fmt::format("invalid model JSON: {}", body_excerpt(error.what())));
  }
}

// Every element is read, so a bad later one fails the reply; the first is used.
core::Result<std::vector<std::string>, std::string> read_texts(const Json& reply, bool anthropic) {
  const char* response = anthropic ? "AnthropicResponse" : "OpenAiResponse";
  auto items = list_field(reply, response, anthropic ? "content" : "choices");
  if (!items) return core::fail(std::move(items).error());
  std::vector<std::string> texts;
  for (const Json& item : **items) {
    if (anthropic) {
      auto text = string_field(item, "AnthropicContent", "text");
      if (!text) return core::fail(std::move(text).error());
      texts.push_back(std::move(*text));
      continue;
    }
    // A choice nests one level deeper than an Anthropic content block: the message is itself a
    // record holding the content. As each record may be an array, [[[["hi"]]]] reads like
    // {"choices":[{"message":{"content":"hi"}}]}.
    auto message = field(item, "OpenAiChoice", "message");
    if (!message) return core::fail(std::move(message).error());
    auto content = string_field(**message, "OpenAiMessage", "content");
    if (!content) return core::fail(std::move(content).error());
    texts.push_back(std::move(*content));
  }
  return texts;
}

core::Result<std::string, std::string> read_reply(std::string_view body, bool anthropic) {
  auto parsed = parse_body(body);
  if (!parsed) return core::fail(std::move(parsed).error());
  auto texts = read_texts(*parsed, anthropic);
  if (!texts) {
    return core::fail(fmt::format("invalid {} response: {}", anthropic ? "Anthropic" : "OpenAI", texts.error()));
  }
  // read_texts accepts an empty list, so it has to be caught here: front() on an empty vector is
  // undefined.
  if (texts->empty()) {
    return core::fail(std::string(anthropic ? "Anthropic response had no content" : "OpenAI response had no choices"));
  }
  return std::move(texts->front());
}

}  // namespace

core::Result<std::string, std::string> read_openai_reply(std::string_view body) { return read_reply(body, false); }

core::Result<std::string, std::string> read_anthropic_reply(std::string_view body) { return read_reply(body, true); }

}  // namespace quorvel::judge::internal
