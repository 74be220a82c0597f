/*
 * Cuts a rule text into lines, separates the front matter from the body at the fences, and merges
 * the body into a RuleDef. split_front_matter yields the YAML as a new string but the body as
 * views into the given text, which must stay alive until merge_body has copied what it needs.
 * merge_body depends on the engine name, so the front matter has to be read first.
 */
#include "core/rule_text.h"

#include "core/unicode.h"

namespace quorvel::core {

namespace {

// Line breaks and blank lines inside the text survive; only the two ends are trimmed, so blank
// lines alone give an empty string.
std::string join_trimmed(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return std::string(trim_white_space(joined));
}

RuleLoadError front_matter_error(std::string_view path, std::string message) {
  return RuleLoadError::invalid(std::string(path), "frontmatter", std::move(message));
}

}  // namespace

std::vector<std::string_view> split_rule_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // No line feed follows this last line, so a carriage return at its end is kept. "a\r\nb\r"
      // gives "a" and "b\r".
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_fence_line(std::string_view line) { return trim_white_space(line) == "---"; }

bool starts_with_fence(std::string_view text) {
  const std::size_t end = text.find('\n');
  // Without a line feed `end` is npos, and substr then takes the whole text.
  std::string_view first = text.substr(0, end);
  if (end != std::string_view::npos && first.ends_with('\r')) first.remove_suffix(1);
  return !text.empty() && is_fence_line(first);
}

Result<FrontMatter, RuleLoadError> split_front_matter(std::string_view path, std::string_view text) {
  const std::vector<std::string_view> lines = split_rule_lines(text);
  if (lines.empty() || !is_fence_line(lines[0])) {
    return fail(front_matter_error(path, "a rule file must start with YAML frontmatter between --- fences"));
  }
  FrontMatter out;
  std::size_t i = 1;
  // The first fence line after the opening one closes the front matter, even if it was meant as
  // part of a YAML value.
  while (i < lines.size() && !is_fence_line(lines[i])) {
    out.yaml += lines[i];
    out.yaml += '\n';
    ++i;
  }
  if (i == lines.size()) return fail(front_matter_error(path, "missing closing --- fence"));
  out.body.assign(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
  return out;
}

BodySections split_body(const std::vector<std::string_view>& lines) {
  enum class Section { None, Flag, Pass };
  Section current = Section::None;
  BodySections out;
  std::vector<std::string_view> rubric;
  for (std::string_view line : lines) {
    if (line.starts_with("## ")) {
      const std::string_view title = trim_white_space(line.substr(3));
      if (equals_ignoring_ascii_case(title, "flag examples")) {
        current = Section::Flag;
      } else if (equals_ignoring_ascii_case(title, "pass examples")) {
        current = Section::Pass;
      } else {
        // Any other "## " heading ends an example section, and it goes into the rubric along with
        // the lines after it.
        current = Section::None;
        rubric.push_back(line);
      }
      continue;
    }
    if (current == Section::None) {
      rubric.push_back(line);
      continue;
    }
    const std::string_view trimmed = trim_white_space(line);
    // An item is a single line: unmarked lines inside an example section, such as a wrapped
    // continuation, are dropped.
    if (!trimmed.starts_with("- ") && !trimmed.starts_with("* ")) continue;
    const std::string_view item = trim_white_space(trimmed.substr(2));
    if (item.empty()) continue;
    (current == Section::Flag ? out.flag_examples : out.pass_examples).emplace_back(item);
  }
  out.rubric = join_trimmed(rubric);
  return out;
}

void merge_body(RuleDef& def, const std::vector<std::string_view>& body) {
  // The engine name is not validated yet; an unknown one takes this branch too.
  if (def.engine != "inferential") {
    std::string explanation = join_trimmed(body);
    // A non-blank body replaces an explanation from the front matter, whereas for the rubric below
    // the front matter wins.
    if (!explanation.empty()) def.explanation = std::move(explanation);
    return;
  }
  BodySections sections = split_body(body);
  if (!def.rubric && !sections.rubric.empty()) def.rubric = std::move(sections.rubric);
  // Each list falls back on its own, so flag examples may come from the front matter and pass
  // examples from the body.
  if (def.flag_examples.empty()) def.flag_examples = std::move(sections.flag_examples);
  if (def.pass_examples.empty()) def.pass_examples = std::move(sections.pass_examples);
}

}  // namespace quorvel::core
