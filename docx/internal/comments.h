// The comments part ("word/comments.xml") and its registration in the package:
// rendering new comments, appending them to an existing part or creating one,
// and adding the content-type override and the document relationship that
// Word needs to find it.
//
//   std::string part = merge_comments_part(existing, records);
//   set_part(package, "word/comments.xml", part);
//   auto registered = register_comments_part(package);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "docx/error.h"
#include "docx/internal/package.h"
#include "docx/internal/rewriter.h"

namespace quorvel::docx {

// The first character of each white-space-separated word ("jane q. doe" gives "jqd").
std::string comment_initials(std::string_view author);

// One <w:comment> element: one paragraph, one run, the comment text.
std::string render_comment(const CommentRecord& record);
std::string render_comments(const std::vector<CommentRecord>& records);

// The largest w:id among the part's <w:comment> elements, 0 when none.
std::uint64_t max_comment_id(std::string_view comments_part);

// The existing part with the new comments before its end tag, or a new part.
std::string merge_comments_part(const std::optional<std::string>& existing,
                                const std::vector<CommentRecord>& records);

// Adds the override and the relationship where they are missing. A package
// without "[Content_Types].xml" or "word/_rels/document.xml.rels" gives MissingPart.
core::Status<DocxError> register_comments_part(DocxPackage& package);

// The longest prefix of ASCII digits.
std::string_view leading_digits(std::string_view text);

}  // namespace quorvel::docx
