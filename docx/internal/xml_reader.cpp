/*
 * A pull parser that hands out one event per call to next() and checks on the way that tags match,
 * that there is a single root and that references are known. next() looks at the byte at at_ and
 * either takes a stretch of text or lets read_markup choose the reader for the construct; each
 * reader moves at_ past what it accepted. They share open_, the names of elements not yet closed,
 * and seen_root_, which together tell whether the position is before, inside or after the root.
 * Text is delivered raw, and callers decode it with unescape_xml_text.
 */
#include "docx/internal/xml_reader.h"

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvel::docx {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_start(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are accepted, so names with non-ASCII letters are read whole without
  // decoding them.
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// "w:r" gives "r"; a name without a colon is returned unchanged.
std::string_view local_part(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool parse_code_point(std::string_view digits, int base, char32_t& out) {
  // Leading zeros count toward the limit of 8 digits, so a longer reference fails even if its
  // value is small.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    // Checking after each digit also prevents overflow: the largest value kept is 1114111, and
    // 1114111 * 16 + 15 = 17825791 fits easily in 32 bits.
    if (value > 0x10FFFF) return false;
  }
  out = value;
  return true;
}

// Where a character XML does not allow stands, or npos. The text is valid UTF-8.
std::size_t find_forbidden_character(std::string_view xml) {
  // Valid UTF-8 can't hold surrogates, so control characters and the two code points below are all
  // there is to look for.
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const auto b = static_cast<unsigned char>(xml[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return i;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (b == 0xEF && i + 2 < xml.size() && static_cast<unsigned char>(xml[i + 1]) == 0xBF &&
        static_cast<unsigned char>(xml[i + 2]) >= 0xBE) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// The gaps between the ranges leave out most control characters, the surrogates, U+FFFE and
// U+FFFF.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends to `out` without clearing it, so a caller can gather the text of several events in one
// string. On failure, `out` keeps what was decoded before the bad reference.
core::Status<std::string> unescape_xml_text(std::string_view raw, std::string& out) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t amp = raw.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(at));
      break;
    }
    out.append(raw.substr(at, amp - at));
    // No reference this reader accepts is longer than "&#x10FFFF;" or "&quot;".
    const std::size_t semi = raw.substr(amp, 12).find(';');
    if (semi == std::string_view::npos) {
      return core::fail(fmt::format("unterminated reference \"{}\"", raw.substr(amp, 12)));
    }
    // semi counts from the ampersand. In "a&lt;b", amp is 1 and semi is 3, so the name is the 2
    // bytes "lt" and reading resumes at 1 + 3 + 1 = 5, the "b".
    const std::string_view name = raw.substr(amp + 1, semi - 1);
    if (name == "amp") {
      out.push_back('&');
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (!name.empty() && name[0] == '#') {
      // Only a lower-case x marks hexadecimal. "&#X41;" is tried as decimal and fails on the X,
      // and "&#;" and "&#x;" fail for lack of digits.
      const bool hex = name.size() > 1 && name[1] == 'x';
      char32_t c = 0;
      if (!parse_code_point(name.substr(hex ? 2 : 1), hex ? 16 : 10, c)) {
        return core::fail(fmt::format("invalid character reference &{};", name));
      }
      // The scan in next() sees only raw characters, so one written as a reference, such as
      // "&#0;", has to be refused here.
      if (!is_xml_char(c)) {
        return core::fail(fmt::format("reference to character U+{:04X}, which XML does not allow",
                                      static_cast<std::uint32_t>(c)));
      }
      core::append_utf8(out, c);
    } else {
      // Entities declared in a DOCTYPE end up here too, since read_doctype skips the declarations.
      return core::fail(fmt::format("undefined entity &{};", name));
    }
    at = amp + semi + 1;
  }
  return core::Ok{};
}

std::string XmlReader::error_at(std::size_t offset, std::string_view message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < xml_.size(); ++i) {
    if (xml_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::string_view before = xml_.substr(line_start, offset - line_start);
  return fmt::format("{} at line {}, column {}", message, line,
                     core::is_valid_utf8(before) ? core::char_count(before) + 1 : before.size() + 1);
}

core::Result<XmlEvent, std::string> XmlReader::next() {
  // The whole text is checked once, on the first call, so the readers below needn't test single
  // characters. A failure here isn't repeated by later calls, so a caller must stop at the first
  // error.
  if (!checked_characters_) {
    checked_characters_ = true;
    const std::size_t bad = find_forbidden_character(xml_);
    if (bad != std::string_view::npos) {
      return core::fail(error_at(bad, "character not allowed in XML"));
    }
  }
  // at_ stays at the end, so further calls give the same result again.
  if (at_ >= xml_.size()) {
    if (!open_.empty()) return core::fail(error_at(at_, fmt::format("unclosed element <{}>", open_.back())));
    if (!seen_root_) return core::fail(error_at(at_, "no root element"));
    return XmlEvent{.kind = XmlEventKind::End, .begin = at_, .end = at_};
  }
  if (xml_[at_] == '<') return read_markup();
  const std::size_t begin = at_;
  const std::size_t lt = xml_.find('<', at_);
  at_ = lt == std::string_view::npos ? xml_.size() : lt;
  const std::string_view content = xml_.substr(begin, at_ - begin);
  // Outside the root only whitespace is allowed, and it is still delivered as a Text event.
  if (open_.empty()) {
    for (const char c : content) {
      if (!is_space(c)) return core::fail(error_at(begin, "text outside the root element"));
    }
  }
  return XmlEvent{.kind = XmlEventKind::Text, .begin = begin, .end = at_, .content = content};
}

core::Result<XmlEvent, std::string> XmlReader::read_markup() {
  const std::string_view rest = xml_.substr(at_);
  // The XML declaration also starts with "<?" and is passed on as Other. Any "<!" form not matched
  // below reaches read_tag, which refuses it because "!" can't start a name.
  if (rest.starts_with("<?")) return read_until("<?", "?>", XmlEventKind::Other, "processing instruction");
  if (rest.starts_with("<!--")) return read_until("<!--", "-->", XmlEventKind::Other, "comment");
  if (rest.starts_with("<![CDATA[")) {
    if (open_.empty()) return core::fail(error_at(at_, "CDATA section outside the root element"));
    return read_until("<![CDATA[", "]]>", XmlEventKind::CData, "CDATA section");
  }
  if (rest.starts_with("<!DOCTYPE")) return read_doctype();
  if (rest.starts_with("</")) return read_end_tag();
  return read_tag();
}

core::Result<XmlEvent, std::string> XmlReader::read_until(std::string_view opener,
                                                          std::string_view closer,
                                                          XmlEventKind kind, const char* what) {
  const std::size_t begin = at_;
  // The search starts after the opener, so the two can't share characters: "<!-->" is an
  // unterminated comment, not an empty one.
  const std::size_t close = xml_.find(closer, begin + opener.size());
  if (close == std::string_view::npos) return core::fail(error_at(begin, fmt::format("unterminated {}", what)));
  at_ = close + closer.size();
  return XmlEvent{.kind = kind,
                  .begin = begin,
                  .end = at_,
                  .content = xml_.substr(begin + opener.size(), close - begin - opener.size())};
}

// The declarations are skipped, never interpreted: nothing they declare is used.
core::Result<XmlEvent, std::string> XmlReader::read_doctype() {
  const std::size_t begin = at_;
  if (seen_root_) return core::fail(error_at(begin, "DOCTYPE after the root element"));
  // Skips the 9 characters of "<!DOCTYPE".
  std::size_t i = begin + 9;
  int brackets = 0;
  while (i < xml_.size()) {
    const char c = xml_[i];
    // Quoted literals are jumped over whole, so a ">" or a bracket inside one doesn't count.
    if (c == '"' || c == '\'') {
      const std::size_t close = xml_.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    // Comments are jumped over as well; an apostrophe in one would otherwise be taken for an
    // opening quote.
    if (xml_.substr(i).starts_with("<!--")) {
      const std::size_t close = xml_.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    if (c == '[') ++brackets;
    if (c == ']') --brackets;
    // Inside the brackets a ">" ends a single declaration; only one outside them ends the DOCTYPE.
    if (c == '>' && brackets <= 0) {
      at_ = i + 1;
      return XmlEvent{.kind = XmlEventKind::Other, .begin = begin, .end = at_};
    }
    ++i;
  }
  return core::fail(error_at(begin, "unterminated DOCTYPE"));
}

core::Result<XmlEvent, std::string> XmlReader::read_end_tag() {
  const std::size_t begin = at_;
  std::size_t i = begin + 2;
  const std::size_t name_start = i;
  while (i < xml_.size() && is_name_char(xml_[i])) ++i;
  const std::string_view name = xml_.substr(name_start, i - name_start);
  while (i < xml_.size() && is_space(xml_[i])) ++i;
  if (name.empty() || i >= xml_.size() || xml_[i] != '>') {
    return core::fail(error_at(begin, "malformed end tag"));
  }
  // Full names are compared, prefix included, and only with the innermost open element, so
  // "</x:r>" doesn't close "<w:r>".
  if (open_.empty() || open_.back() != name) {
    return core::fail(error_at(begin, open_.empty()
                                          ? fmt::format("end tag </{}> without a start tag", name)
                                          : fmt::format("end tag </{}> does not match <{}>", name,
                                                        open_.back())));
  }
  open_.pop_back();
  at_ = i + 1;
  return XmlEvent{.kind = XmlEventKind::EndTag,
                  .begin = begin,
                  .end = at_,
                  .name = name,
                  .local_name = local_part(name)};
}

core::Result<XmlEvent, std::string> XmlReader::read_tag() {
  const std::size_t begin = at_;
  std::size_t i = begin + 1;
  if (i >= xml_.size() || !is_name_start(xml_[i])) return core::fail(error_at(begin, "malformed tag"));
  const std::size_t name_start = i;
  while (i < xml_.size() && is_name_char(xml_[i])) ++i;
  const std::string_view name = xml_.substr(name_start, i - name_start);
  // open_ is empty again once the root has closed, so a tag found then would start another root.
  if (open_.empty() && seen_root_) return core::fail(error_at(begin, "a second root element"));
  std::string scratch;
  // Each pass skips whitespace and then either finishes the tag or reads one attribute.
  for (;;) {
    const std::size_t before_space = i;
    while (i < xml_.size() && is_space(xml_[i])) ++i;
    if (i >= xml_.size()) return core::fail(error_at(begin, fmt::format("unterminated tag <{}>", name)));
    const bool empty = xml_[i] == '/';
    if (empty || xml_[i] == '>') {
      if (empty && (i + 1 >= xml_.size() || xml_[i + 1] != '>')) {
        return core::fail(error_at(i, "expected \"/>\""));
      }
      at_ = i + (empty ? 2 : 1);
      seen_root_ = true;
      // A self-closed element isn't pushed and gets no EndTag event, so callers that track depth
      // must count StartTag alone.
      if (!empty) open_.push_back(name);
      return XmlEvent{.kind = empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag,
                      .begin = begin,
                      .end = at_,
                      .name = name,
                      .local_name = local_part(name)};
    }
    // If i hasn't moved past any whitespace, the attribute touches what precedes it, as in
    // a="1"b="2", and the tag is refused.
    if (i == before_space || !is_name_start(xml_[i])) {
      return core::fail(error_at(i, fmt::format("malformed attribute in <{}>", name)));
    }
    while (i < xml_.size() && is_name_char(xml_[i])) ++i;
    while (i < xml_.size() && is_space(xml_[i])) ++i;
    if (i >= xml_.size() || xml_[i] != '=') return core::fail(error_at(i, "expected \"=\" after an attribute name"));
    ++i;
    while (i < xml_.size() && is_space(xml_[i])) ++i;
    if (i >= xml_.size() || (xml_[i] != '"' && xml_[i] != '\'')) {
      return core::fail(error_at(i, "expected a quoted attribute value"));
    }
    // The closing quote must be the same character as the opening one, so the other kind may
    // appear inside the value.
    const std::size_t close = xml_.find(xml_[i], i + 1);
    if (close == std::string_view::npos) return core::fail(error_at(i, "unterminated attribute value"));
    const std::string_view value = xml_.substr(i + 1, close - i - 1);
    if (value.find('<') != std::string_view::npos) return core::fail(error_at(i, "\"<\" in an attribute value"));
    scratch.clear();
    // The decoded value is thrown away. Decoding it serves only to refuse bad references, as
    // attributes aren't part of the event.
    if (auto decoded = unescape_xml_text(value, scratch); !decoded) {
      return core::fail(error_at(i, decoded.error()));
    }
    i = close + 1;
  }
}

}  // namespace quorvel::docx
