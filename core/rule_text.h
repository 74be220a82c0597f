// The layout of a rule text: lines, the "---" fences around the YAML front
// matter, and the body after it, whose sections an inferential rule reads as
// its rubric and its flag and pass examples.
//
//   auto split = split_front_matter("x.md", text);
//   if (!split) return fail(split.error());
//   read(split->yaml); merge_body(def, split->body);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/rule_def.h"
#include "core/rule_load_error.h"

namespace quorvel::core {

// Cuts at each line feed; a carriage return right before it goes with it. What
// follows the last line feed is a line when it is not empty.
std::vector<std::string_view> split_rule_lines(std::string_view text);

// Exactly "---" once White_Space is trimmed from both ends. `line` is valid UTF-8.
bool is_fence_line(std::string_view line);

// Whether the first line of `text` is a fence line: the one test of both the
// parser and the in-memory loader that wraps unfenced texts.
bool starts_with_fence(std::string_view text);

struct FrontMatter {
  std::string yaml;                    // each front-matter line followed by "\n"
  std::vector<std::string_view> body;  // the lines after the closing fence
};

// Finds the fences; `text` is valid UTF-8. The errors are the "frontmatter" ones.
Result<FrontMatter, RuleLoadError> split_front_matter(std::string_view path, std::string_view text);

struct BodySections {
  std::string rubric;
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  bool operator==(const BodySections&) const = default;
};

// Splits a body into the rubric (lines outside the example sections) and the
// items of "## Flag examples" and "## Pass examples".
BodySections split_body(const std::vector<std::string_view>& lines);

// Combines the body with the front matter: an inferential rule takes rubric and
// examples from it where the front matter has none, any other rule takes a
// non-blank body as its explanation.
void merge_body(RuleDef& def, const std::vector<std::string_view>& body);

}  // namespace quorvel::core
