// JSON string literals: the one escaper behind the JSON report and the judge's
// rubric fragments.
//
//   std::string out;
//   append_json_string(out, "say \"hi\"\n");  // out == R"("say \"hi\"\n")"
#pragma once

#include <string>
#include <string_view>

namespace quorvel::core {

// Appends `text` as a quoted JSON string: quote, backslash and the control
// characters below U+0020 escaped (\b \f \n \r \t by name, others as \u00XX),
// every other byte copied. The caller checks that `text` is valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quorvel::core
