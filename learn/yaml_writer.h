// Writing YAML for generated rule files, through libyaml's emitter: one block
// mapping per document, keys in the order given, every text value
// double-quoted (so no text can turn into a number, a null or a key), numbers
// as the shortest decimal that reads back the same.
//
//   YamlValue rule = YamlValue::mapping({{"id", YamlValue::text("no-em-dash")}});
//   auto yaml = write_yaml_mapping(rule);  // "id: \"no-em-dash\"\n"
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quorvel::learn {

struct YamlValue {
  using Entries = std::vector<std::pair<std::string, YamlValue>>;
  std::variant<std::string, double, std::vector<YamlValue>, Entries> value;

  static YamlValue text(std::string s) { return {std::move(s)}; }
  static YamlValue number(double d) { return {d}; }
  static YamlValue sequence(std::vector<YamlValue> items) { return {std::move(items)}; }
  static YamlValue mapping(Entries entries) { return {std::move(entries)}; }
};

// The YAML text of one mapping without a document marker, ending in a line
// feed. Fails with the emitter's message (a text that is not UTF-8, say).
core::Result<std::string> write_yaml_mapping(const YamlValue& mapping);

// `text` as one YAML double-quoted scalar, on one line.
core::Result<std::string> yaml_double_quoted(const std::string& text);

}  // namespace quorvel::learn
