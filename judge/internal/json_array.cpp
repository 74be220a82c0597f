/*
 * Parses a text into an array while a parser callback watches the member names of each record,
 * then lets callers read a record's fields by name or by position. The check has to run during
 * parsing, because the finished object no longer shows a repeated name.
 */
#include "judge/internal/json_array.h"

#include <set>
#include <string>

namespace quorvel::judge::internal {

std::optional<nlohmann::ordered_json> parse_record_array(std::string_view text) {
  using Json = nlohmann::ordered_json;
  // Depth 1 holds the elements of the top-level array; their members' keys
  // come at depth 2.
  bool in_element = false;
  bool duplicate = false;
  std::set<std::string> names;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start && depth == 1) {
      in_element = true;
      names.clear();
    } else if (event == Json::parse_event_t::object_end && depth == 1) {
      in_element = false;
    } else if (event == Json::parse_event_t::key && depth == 2 && in_element) {
      // In [{"rule":"a","rule":"b"}] the second insert fails and sets the flag. Objects nested
      // inside a record lie deeper and are not checked.
      if (!names.insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  Json parsed = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || duplicate || !parsed.is_array()) return std::nullopt;
  return parsed;
}

const nlohmann::ordered_json* member_or_element(const nlohmann::ordered_json& record, const char* name,
                                                std::size_t index) {
  if (record.is_object()) {
    auto found = record.find(name);
    return found == record.end() ? nullptr : &*found;
  }
  if (record.is_array() && index < record.size()) return &record[index];
  return nullptr;
}

}  // namespace quorvel::judge::internal
