// Reading a JSON text that must be one array of records, refusing a record
// object that names a member twice (nlohmann would silently keep the last).
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::judge::internal {

// The array, or none when the text is not exactly one JSON array (JSON white
// space around it allowed) or an object element repeats a member name.
std::optional<nlohmann::ordered_json> parse_record_array(std::string_view text);

// A string member of a record object, or the element of an array-shaped
// record at `index`; none when absent.
const nlohmann::ordered_json* member_or_element(const nlohmann::ordered_json& record, const char* name,
                                                std::size_t index);

}  // namespace quorvel::judge::internal
