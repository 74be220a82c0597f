/*
 * Reads the agent's JSON answer into MinedRule records in two stages. parse_json first turns the
 * text into a JSON value, refusing repeated keys and deep nesting; the readers then walk that
 * value from the list of rules down to single strings, checking types as they go. The first error
 * fails the whole answer, so a caller gets a complete list or none. Object keys that no reader
 * asks for are ignored.
 */
#include "learn/mined_rule.h"

#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvel::learn {

namespace {

using Json = nlohmann::json;
using Status = core::Status<>;

// Answers nest a few levels; anything deeper is refused before it is built.
constexpr int kMaxDepth = 64;

core::Failure<core::Error> type_error(std::string_view expected) {
  return core::fail_message(fmt::format("invalid type, expected {}", expected));
}

// Checks a JSON text for keys given twice and for excess nesting, then parses
// it; nlohmann's own parser would keep the last of two equal keys.
core::Result<Json> parse_json(std::string_view text) {
  // One set for each open object, innermost last, so a key may come back at another level: {"id":
  // {"id": 1}} passes this check, while {"id": 1, "id": 2} does not.
  std::vector<std::set<std::string>> keys;
  std::string problem;
  Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Returning false only discards the value at hand and the parser goes on. Later events are
    // therefore turned away as well, and the first problem is the one reported.
    if (!problem.empty()) return false;
    if (depth > kMaxDepth) {
      problem = "nesting too deep";
      return false;
    }
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == Json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
      problem = fmt::format("duplicate field `{}`", parsed.get<std::string>());
      return false;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  // Looked at before is_discarded, because a refused part may leave the value discarded or
  // incomplete, and the recorded problem says more exactly why.
  if (!problem.empty()) return core::fail_message(problem);
  // With exceptions off, a syntax error or text left over after the value shows up as a discarded
  // result.
  if (value.is_discarded()) return core::fail_message("not a JSON text");
  return value;
}

// A text field: null counts as absent.
core::Result<std::optional<std::string>> optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return type_error("a string");
  return std::optional<std::string>(value.get<std::string>());
}

// Unlike in optional_text, null is an error here.
core::Result<std::string> required_text(const Json& value) {
  if (!value.is_string()) return type_error("a string");
  return value.get<std::string>();
}

core::Result<MinedExample> read_example(const Json& value) {
  if (value.is_array()) {
    // The array form holds the bad text first and the good one second, and exactly these two.
    if (value.size() != 2) return core::fail_message("invalid length, expected struct MinedExample with 2 elements");
    auto bad = required_text(value[0]);
    if (!bad) return core::fail(bad.error());
    auto good = required_text(value[1]);
    if (!good) return core::fail(good.error());
    return MinedExample{*bad, *good};
  }
  if (!value.is_object()) return type_error("struct MinedExample");
  // The const operator[] of nlohmann's Json must not be given a missing key, so both checks have
  // to come before the reads below.
  if (!value.contains("bad")) return core::fail_message("missing field `bad`");
  if (!value.contains("good")) return core::fail_message("missing field `good`");
  auto bad = required_text(value["bad"]);
  if (!bad) return core::fail(bad.error());
  auto good = required_text(value["good"]);
  if (!good) return core::fail(good.error());
  return MinedExample{*bad, *good};
}

core::Result<MinedPattern> read_pattern(const Json& value) {
  if (value.is_string()) return MinedPattern{value.get<std::string>()};
  if (!value.is_object() || !value.contains("pattern") || !value["pattern"].is_string()) {
    return core::fail_message("data did not match any variant of untagged enum MinedPattern");
  }
  MinedPattern pattern{value["pattern"].get<std::string>()};
  for (auto [key, field] : {std::pair{"message", &pattern.message}, std::pair{"suggestion", &pattern.suggestion}}) {
    // A missing key and a null both leave the field empty. A value of another type, such as a
    // number, refuses the pattern with the same message as a wrong shape.
    if (!value.contains(key)) continue;
    auto text = optional_text(value[key]);
    if (!text) return core::fail_message("data did not match any variant of untagged enum MinedPattern");
    *field = std::move(text).value();
  }
  return pattern;
}

template <class T>
core::Result<std::vector<T>> read_list(const Json& value, core::Result<T> (*read)(const Json&)) {
  std::vector<T> items;
  // Null counts as an empty list, so "patterns": null means the same as leaving the key out.
  if (value.is_null()) return items;
  if (!value.is_array()) return type_error("a sequence");
  for (const Json& element : value) {
    auto item = read(element);
    if (!item) return core::fail(item.error());
    items.push_back(std::move(item).value());
  }
  return items;
}

// The record's fields in their order, which is also the order of its array form.
constexpr const char* kFields[] = {"id",       "engine",   "severity", "description", "message",
                                   "rationale", "patterns", "examples", "mined_from"};

// `index` is a position in kFields. The cases here, the required positions 0 and 3 in read_rule
// and its size limits of 4 and 9 all rest on that order, so a change to the fields must be
// followed through all of them.
Status read_field(MinedRule& rule, std::size_t index, const Json& value) {
  auto set_text = [&](std::optional<std::string>& field) -> Status {
    auto text = optional_text(value);
    if (!text) return core::fail(text.error());
    field = std::move(text).value();
    return core::Ok{};
  };
  switch (index) {
    case 0:
    case 3: {
      auto text = required_text(value);
      if (!text) return core::fail(text.error());
      (index == 0 ? rule.id : rule.description) = std::move(text).value();
      return core::Ok{};
    }
    case 1: return set_text(rule.engine);
    case 2: return set_text(rule.severity);
    case 4: return set_text(rule.message);
    case 5: return set_text(rule.rationale);
    case 6: {
      auto patterns = read_list<MinedPattern>(value, &read_pattern);
      if (!patterns) return core::fail(patterns.error());
      rule.patterns = std::move(patterns).value();
      return core::Ok{};
    }
    case 7: {
      auto examples = read_list<MinedExample>(value, &read_example);
      if (!examples) return core::fail(examples.error());
      rule.examples = std::move(examples).value();
      return core::Ok{};
    }
    default: return set_text(rule.mined_from);
  }
}

core::Result<MinedRule> read_rule(const Json& value) {
  MinedRule rule;
  if (value.is_array()) {
    // Four is the least because the required description sits at index 3: ["no-x", null, null,
    // "d"] is a valid rule, with its optional fields absent and its lists empty.
    if (value.size() < 4) return core::fail_message("invalid length, expected struct MinedRule with 9 elements");
    if (value.size() > 9) return core::fail_message("invalid length, expected fewer elements in array");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(rule, i, value[i]); !read) return core::fail(read.error());
    }
    return rule;
  }
  if (!value.is_object()) return type_error("struct MinedRule");
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const auto found = value.find(kFields[i]);
    if (found == value.end()) {
      // Only the id and the description must be present; other missing fields keep their defaults.
      if (i == 0 || i == 3) return core::fail_message(fmt::format("missing field `{}`", kFields[i]));
      continue;
    }
    if (auto read = read_field(rule, i, *found); !read) return core::fail(read.error());
  }
  return rule;
}

}  // namespace

// An empty array succeeds with no rules, while a single rule object outside an array is refused.
core::Result<std::vector<MinedRule>> parse_mined_rules(std::string_view json) {
  auto value = parse_json(json);
  if (!value) return core::fail(value.error());
  if (!value->is_array()) return type_error("a sequence");
  std::vector<MinedRule> rules;
  for (const Json& element : *value) {
    auto rule = read_rule(element);
    if (!rule) return core::fail(rule.error());
    rules.push_back(std::move(rule).value());
  }
  return rules;
}

}  // namespace quorvel::learn
