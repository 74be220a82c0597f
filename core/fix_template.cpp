/*
 * Splits a fix template into literal text and group references, and checks those references
 * against a compiled pattern. The check works on what parse_template found, by way of
 * parse_template_refs, so scanning and checking cannot disagree about where a reference starts or
 * ends. A name the pattern lacks makes the check call named_groups, which lists the real names for
 * the error message.
 */
#include "core/fix_template.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace quorvel::core {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A reference text as a group number: digits only, after at most one "+", and
// small enough for 64 bits. (A bare run after "$" never holds a "+".)
std::optional<std::uint64_t> as_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits fails here and not in the digit test, so make_ref treats
  // 18446744073709551616 as a group name.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TemplateRef make_ref(std::string_view text) {
  if (auto index = as_index(text)) return TemplateRef{.kind = TemplateRef::Kind::Index, .index = *index};
  return TemplateRef{.kind = TemplateRef::Kind::Name, .name = std::string(text)};
}

}  // namespace

namespace {

void add_literal(std::vector<TemplatePart>& parts, std::string_view text) {
  if (text.empty()) return;
  // A new part starts only at the beginning or after a reference, so "a$$b" ends up as the single
  // literal "a$b".
  if (parts.empty() || parts.back().ref) parts.emplace_back();
  parts.back().literal.append(text);
}

}  // namespace

std::vector<TemplatePart> parse_template(std::string_view tmpl) {
  std::vector<TemplatePart> parts;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t dollar = tmpl.find('$', i);
    if (dollar == std::string_view::npos) {
      add_literal(parts, tmpl.substr(i));
      break;
    }
    add_literal(parts, tmpl.substr(i, dollar - i));
    i = dollar;
    // Tested before any reference, so "$$1" yields the literal "$1" and not group 1.
    if (i + 1 < tmpl.size() && tmpl[i + 1] == '$') {
      add_literal(parts, "$");
      i += 2;
      continue;
    }
    std::size_t name_start = i + 1;
    std::size_t name_end = name_start;
    // Left at i + 1, this marks that no reference was found. "${}" moves it to i + 3, so it still
    // counts as a reference, with an empty name.
    std::size_t next = name_start;
    if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
      const std::size_t close = tmpl.find('}', i + 2);
      if (close != std::string_view::npos) {
        name_start = i + 2;
        name_end = close;
        next = close + 1;
      }
    } else {
      while (name_end < tmpl.size() && is_name_char(tmpl[name_end])) ++name_end;
      next = name_end;
    }
    if (next == i + 1) {
      // No reference starts here: the "$" is literal and the scan goes on after it
      // (at the "{" of an unclosed brace).
      add_literal(parts, "$");
      ++i;
      continue;
    }
    parts.push_back(TemplatePart{.ref = make_ref(tmpl.substr(name_start, name_end - name_start))});
    i = next;
  }
  return parts;
}

std::vector<TemplateRef> parse_template_refs(std::string_view tmpl) {
  std::vector<TemplateRef> refs;
  for (TemplatePart& part : parse_template(tmpl)) {
    if (part.ref) refs.push_back(std::move(*part.ref));
  }
  return refs;
}

std::vector<std::string> named_groups(const Regex& regex) {
  // The regex layer answers name lookups only, so candidates are taken from the
  // group syntaxes in the pattern text, (?<n> (?'n' (?P<n>, and kept when the
  // compiled pattern knows them. Every real name is written in one of them.
  const std::string& pattern = regex.pattern();
  std::vector<std::pair<std::size_t, std::string>> found;
  // The search resumes one character further on, not after the group, so groups nested inside
  // another are found too.
  for (std::size_t at = pattern.find("(?"); at != std::string::npos; at = pattern.find("(?", at + 1)) {
    std::size_t start = at + 2;
    if (pattern.compare(start, 1, "P") == 0) ++start;
    // A lookbehind such as (?<= also passes this test; the text up to the next ">" is then dropped
    // below unless the pattern knows it as a group name.
    if (start >= pattern.size() || (pattern[start] != '<' && pattern[start] != '\'')) continue;
    const char close = pattern[start] == '<' ? '>' : '\'';
    const std::size_t end = pattern.find(close, start + 1);
    if (end == std::string::npos) continue;
    std::string name = pattern.substr(start + 1, end - start - 1);
    const auto index = name.empty() ? std::nullopt : regex.group_index(name);
    if (!index) continue;
    // A name written more than once is listed once.
    const bool known = std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == name; });
    if (!known) found.emplace_back(*index, std::move(name));
  }
  // Pairs compare by group index first, which puts the names in group order wherever they were
  // found.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [index, name] : found) names.push_back(std::move(name));
  return names;
}

Status<RuleLoadError> check_fix_template(std::string_view path, std::string_view field, std::string_view tmpl,
                                         const Regex& regex) {
  for (const TemplateRef& ref : parse_template_refs(tmpl)) {
    if (ref.kind == TemplateRef::Kind::Index) {
      // The count leaves out the whole match, so with one capture group $0 and $1 pass and $2
      // fails.
      if (ref.index <= regex.capture_count()) continue;
      return fail(RuleLoadError::invalid(
          std::string(path), std::string(field),
          "fix references capture group $" + std::to_string(ref.index) + ", but the pattern only defines groups 0.." +
              std::to_string(regex.capture_count()) + " (0 is the whole match)"));
    }
    if (regex.group_index(ref.name)) continue;
    // Builds a list such as ["year", "month"], or [] when the pattern names no group.
    std::string known = "[";
    const std::vector<std::string> names = named_groups(regex);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) known += ", ";
      known += "\"" + names[i] + "\"";
    }
    known += "]";
    return fail(RuleLoadError::invalid(std::string(path), std::string(field),
                                       "fix references named capture group \"" + ref.name +
                                           "\", which the pattern does not define — known named groups: " + known));
  }
  return Ok{};
}

}  // namespace quorvel::core
