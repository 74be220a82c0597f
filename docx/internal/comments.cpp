/*
 * Builds Word comments as XML strings and splices them into package parts by plain text search,
 * without parsing the XML. Records become w:comment elements, which merge_comments_part puts
 * before the end tag of an existing part or wraps in a new one. register_comments_part then names
 * that part in the content types and in the document's relationships. It looks for each entry
 * before adding it, so a repeated call leaves the package as it was.
 */
#include "docx/internal/comments.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/unicode.h"
#include "docx/internal/xml_escape.h"

namespace quorvel::docx {
namespace {

constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kCommentsContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
constexpr std::string_view kCommentsRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

// Accepts digits with at most one leading plus, which from_chars would refuse by itself. "+7"
// gives 7, while "", "-1", "7a" and a number past 64 bits give nullopt.
std::optional<std::uint64_t> parse_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives the text back unchanged when the marker is absent, with no sign of it to the caller;
// merge_comments_part therefore looks for the marker itself first.
std::string insert_before_first(std::string text, std::string_view marker, std::string_view insertion) {
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) text.insert(at, insertion);
  return text;
}

// Separates the two ways a part can be unusable: the error of part_text is passed on as it is, and
// an empty optional becomes MissingPart.
core::Result<std::string, DocxError> required_part(const DocxPackage& package, std::string_view name) {
  auto text = part_text(package, name);
  if (!text) return core::fail(std::move(text).error());
  if (!*text) return core::fail(DocxError{DocxErrorKind::MissingPart, std::string(name)});
  return std::move(**text);
}

// One more than the largest number found after rId, so gaps are not reused: rId1 and rId7 give 8.
// Ids of another form, such as rIdA, are skipped, and a part with no numbered id gives 1.
std::uint64_t next_relationship_number(std::string_view rels) {
  std::uint64_t largest = 0;
  bool found = false;
  for (std::size_t at = rels.find("Id=\"rId"); at != std::string_view::npos; at = rels.find("Id=\"rId", at + 4)) {
    const std::string_view digits = leading_digits(rels.substr(at + 7));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc()) continue;
    largest = found ? std::max(largest, value) : value;
    found = true;
  }
  return found ? largest + 1 : 1;
}

}  // namespace

std::string comment_initials(std::string_view author) {
  std::string initials;
  // Checked first because the loop decodes and advances by character length; a name that is not
  // valid UTF-8 yields no initials.
  if (!core::is_valid_utf8(author)) return initials;
  bool at_word_start = true;
  for (std::size_t at = 0; at < author.size();) {
    const core::DecodedChar c = core::decode_utf8(author, at);
    if (core::is_white_space(c.code_point)) {
      at_word_start = true;
    } else if (at_word_start) {
      initials.append(author.substr(at, c.length));
      at_word_start = false;
    }
    at += c.length;
  }
  return initials;
}

std::string render_comment(const CommentRecord& record) {
  std::string initials = core::to_upper(comment_initials(record.author));
  // Covers an author that is empty, all white space or not valid UTF-8.
  if (initials.empty()) initials = "Q";
  std::string attributes = fmt::format(" w:id=\"{}\" w:author=\"{}\" w:initials=\"{}\"", record.id,
                                       xml_escape(record.author), xml_escape(initials));
  // An empty date leaves the attribute out instead of writing an empty value.
  if (!record.date.empty()) attributes += fmt::format(" w:date=\"{}\"", xml_escape(record.date));
  return fmt::format("<w:comment{}><w:p><w:r><w:t xml:space=\"preserve\">{}</w:t></w:r></w:p></w:comment>",
                     attributes, xml_escape(record.comment_text));
}

std::string render_comments(const std::vector<CommentRecord>& records) {
  std::string out;
  for (const CommentRecord& record : records) out += render_comment(record);
  return out;
}

std::uint64_t max_comment_id(std::string_view part) {
  std::uint64_t largest = 0;
  // The trailing space in the search text keeps out the w:comments root and other names that
  // merely begin with w:comment.
  for (std::size_t at = part.find("<w:comment "); at != std::string_view::npos;
       at = part.find("<w:comment ", at + 1)) {
    const std::size_t attribute = part.find("w:id=\"", at + 11);
    if (attribute == std::string_view::npos) continue;
    const std::size_t value_start = attribute + 6;
    const std::size_t close = part.find('"', value_start);
    if (close == std::string_view::npos) continue;
    if (const auto id = parse_id(part.substr(value_start, close - value_start))) largest = std::max(largest, *id);
  }
  return largest;
}

std::string merge_comments_part(const std::optional<std::string>& existing,
                                const std::vector<CommentRecord>& records) {
  const std::string comments = render_comments(records);
  constexpr std::string_view kEnd = "</w:comments>";
  // An existing part without this end tag, such as a root written as a single empty tag, is not
  // extended; a newly built part is returned instead.
  if (existing && existing->find(kEnd) != std::string::npos) {
    return insert_before_first(*existing, kEnd, comments);
  }
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments xmlns:w=\"{}\">{}</w:comments>",
      kMainNamespace, comments);
}

core::Status<DocxError> register_comments_part(DocxPackage& package) {
  auto types = required_part(package, "[Content_Types].xml");
  if (!types) return core::fail(std::move(types).error());
  // The override names the part by its absolute path, with a leading slash, whereas the
  // relationship target below is relative to the word folder.
  if (types->find("/word/comments.xml") == std::string::npos) {
    set_part(package, "[Content_Types].xml",
             insert_before_first(std::move(*types), "</Types>",
                                 fmt::format("<Override PartName=\"/word/comments.xml\" ContentType=\"{}\"/>",
                                             kCommentsContentType)));
  }
  auto rels = required_part(package, "word/_rels/document.xml.rels");
  if (!rels) return core::fail(std::move(rels).error());
  // Matched by type and not by target, so a comments relationship that is already there keeps its
  // id.
  if (rels->find(kCommentsRelationship) == std::string::npos) {
    // Computed in a statement of its own because the call below moves the string out of rels, and
    // the order in which arguments are evaluated is not fixed.
    const std::uint64_t number = next_relationship_number(*rels);
    set_part(package, "word/_rels/document.xml.rels",
             insert_before_first(std::move(*rels), "</Relationships>",
                                 fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"comments.xml\"/>",
                                             number, kCommentsRelationship)));
  }
  return core::Ok{};
}

// The result is a view into the argument and is empty when the text does not start with a digit.
std::string_view leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

}  // namespace quorvel::docx
