/*
 * Renders a lint result for people to read: a summary assembled as a vector of lines, and a
 * findings list appended piece by piece to a ReportStream. For each finding the list writes a head
 * line, an excerpt cut from the linted text by byte offsets, and the suggestion if there is one.
 * Excerpts are cut and shortened first, escaped next and measured last, so the carets match what
 * is shown. The ListBuffers are overwritten by each finding, so views into them hold only until
 * the next one.
 */
#include "cli/pretty_report.h"

#include <algorithm>

#include "cli/terminal_text.h"
#include "core/unicode.h"
#include "term/display_path.h"

namespace quorvel::cli {

namespace {

using core::Finding;

// Only a count of 1 keeps the bare noun: "1 sentence", but "0 sentences" and "2 sentences".
std::string counted(std::uint64_t count, std::string_view noun) {
  std::string out = std::to_string(count) + " " + std::string(noun);
  if (count != 1) out += 's';
  return out;
}

std::string header_line(const core::LintResult& result, std::string_view display_name,
                        ReportStyle style) {
  // Escaping comes last, after display_path, so that it covers the name in its final form. The
  // colour codes are added later still, because escaping would otherwise hit them too.
  const std::string name = shown_text(style.escape_controls, term::display_path(display_name));
  const std::string counts =
      with_thousands_separators(result.words) + " words · " + counted(result.sentences, "sentence");
  return "  " + bold_when_color(style.color, name) + "   " + dim_when_color(style.color, counts);
}

std::string tier_line(const TierCoverage& row, const core::LintResult& result, ReportStyle style) {
  // A row with a reason shows both counts, as in "3 of 8 run". Without one the number is padded to
  // two places, as in " 8 run", to keep the column aligned.
  const std::string run_text =
      row.reason ? std::to_string(row.ran) + " of " + std::to_string(row.total) + " run"
                 : pad_left(std::to_string(row.ran), 2) + " run";
  std::string findings_text = pad_left(std::to_string(row.findings), 3) + " " +
                              pad_right(row.findings == 1 ? "finding" : "findings", 9);
  if (row.reason) {
    // The row's own reason wins over the failed-sections remark, so a row never carries both.
    findings_text +=
        dim_when_color(style.color, "(" + shown_text(style.escape_controls, *row.reason) + ")");
  } else if (row.name == kAiRulesRowName && result.judge && result.judge->chunks_failed > 0) {
    findings_text += dim_when_color(
        style.color, "   (incomplete: " + std::to_string(result.judge->chunks_failed) + " of " +
                         std::to_string(result.judge->chunks) + " sections failed)");
  }
  const std::string line =
      "  " + pad_right(row.name, 14) + " " + pad_right(run_text, 12) + " " + findings_text;
  // The padding after "finding" or "findings" leaves spaces at the end of a row without a remark.
  // They are trimmed here.
  return std::string(core::trim_white_space_end(line));
}

// The pointer refers into `rows` and is null when the table has no such row, so callers must test
// it first.
const TierCoverage* ai_row(const CoverageRows& rows) {
  for (const TierCoverage& row : rows) {
    if (row.name == kAiRulesRowName) return &row;
  }
  return nullptr;
}

std::string score_line(const core::LintResult& result, const CoverageRows& rows,
                       ReportStyle style) {
  std::string line =
      "  Human-likeness  " + bold_when_color(style.color, std::to_string(result.score) + "/100");
  const TierCoverage* ai = ai_row(rows);
  // "Static rules only" needs a reason and no AI rule run at all. If some ran but sections failed,
  // the score is marked incomplete instead.
  if (ai != nullptr && ai->reason && ai->ran == 0) {
    line += dim_when_color(style.color, "   (static rules only)");
  } else if (result.judge && result.judge->chunks_failed > 0) {
    line += dim_when_color(style.color, "   (AI review incomplete)");
  }
  return line;
}

std::string findings_line(const core::LintResult& result, std::uint64_t fixable_count, bool color) {
  if (result.findings.empty()) return "  " + green_when_color(color, "No findings.");
  std::string hints = "--list to see them";
  if (fixable_count > 0) hints += " · --fix to apply " + std::to_string(fixable_count);
  return "  " + counted(result.findings.size(), "finding") + " · " + dim_when_color(color, hints);
}

}  // namespace

std::uint64_t count_fixable(const std::vector<Finding>& findings, bool any_fix) {
  return static_cast<std::uint64_t>(
      std::count_if(findings.begin(), findings.end(), [&](const Finding& f) {
        // A finding without a fix never counts, whatever any_fix says.
        return f.fix && (any_fix || f.fix->applicability == core::Applicability::MachineApplicable);
      }));
}

std::string with_thousands_separators(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three.
    // For 1234567 that holds at i = 1 (6 left) and i = 4 (3 left), and i > 0 keeps 123456 from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string render_pretty_summary(const core::LintResult& result, const CoverageRows& rows,
                                  std::string_view display_name, std::uint64_t fixable_count,
                                  bool coverage, ReportStyle style) {
  std::vector<std::string> lines = {"", header_line(result, display_name, style), ""};
  for (const TierCoverage& row : rows) lines.push_back(tier_line(row, result, style));
  lines.push_back("");
  lines.push_back(score_line(result, rows, style));
  lines.push_back("");
  lines.push_back(findings_line(result, fixable_count, style.color));
  std::uint64_t skipped = 0;
  for (const TierCoverage& row : rows) skipped += row.skipped.size();
  // Skipped rules are summed over the rows, and the line is left out when there are none. With
  // `coverage` set, the pointer to --coverage is dropped.
  if (skipped > 0) {
    std::string phrase = counted(skipped, "rule") + " skipped";
    if (!coverage) phrase += " · --coverage to list them";
    lines.push_back("  " + dim_when_color(style.color, phrase));
  }
  lines.push_back("");
  return join_lines(lines);
}

namespace {

// The excerpt of one finding: its line cut to a window around the flagged
// passage, white space runs written as one space. One is reused for every
// finding of a list, so its texts keep their buffers.
struct Excerpt {
  bool cut_start = false;
  std::string before;
  std::string middle;
  std::string after;
  bool cut_end = false;
};

// Moves back to the start of the character that holds `offset`, so that a cut never splits a UTF-8
// sequence. ceil_boundary does the same forwards.
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  while (offset > 0 && !core::is_char_boundary(text, offset)) --offset;
  return offset;
}

std::size_t ceil_boundary(std::string_view text, std::size_t offset) {
  while (offset < text.size() && !core::is_char_boundary(text, offset)) ++offset;
  return offset;
}

constexpr std::size_t kContextBytes = 36;
// How far from the passage a line break can still bound the window: the
// context plus the bytes a move to a character boundary may add. A line break
// further out decides nothing, so the search never walks a long line.
constexpr std::size_t kLineSearchBytes = kContextBytes + 4;

void trim_start_in_place(std::string& text) {
  text.erase(0, text.size() - core::trim_white_space_start(text).size());
}

void trim_end_in_place(std::string& text) { text.resize(core::trim_white_space_end(text).size()); }

// Needs start <= end <= text.size(), which append_excerpt_lines ensures. With start 100, end 110
// and no line break near, the window runs from byte 64 to byte 146 before it is fitted to words. A
// line break at byte 80 makes line_start 81, so the window starts there and is not marked as cut.
void cut_excerpt(std::string_view text, std::size_t start, std::size_t end, Excerpt& excerpt) {
  const std::size_t search_from = start > kLineSearchBytes ? start - kLineSearchBytes : 0;
  const std::size_t newline_before = text.substr(search_from, start - search_from).rfind('\n');
  // With no line break near, the real line start lies before the window and
  // 0 compares the same way.
  const std::size_t line_start =
      newline_before == std::string_view::npos ? 0 : search_from + newline_before + 1;
  const std::size_t newline_after = text.substr(end, kLineSearchBytes).find('\n');
  const std::size_t line_end =
      newline_after == std::string_view::npos ? text.size() : end + newline_after;

  std::size_t window_start =
      floor_boundary(text, std::max(start > kContextBytes ? start - kContextBytes : 0, line_start));
  if (window_start > line_start) {
    // Begins the window after its first space, so that it does not open in the middle of a word.
    // The search stops at `start`, so the passage itself is never cut, and without a space the
    // window stays where it was.
    const std::size_t space = text.substr(window_start, start - window_start).find(' ');
    if (space != std::string_view::npos) window_start += space + 1;
  }
  std::size_t window_end = ceil_boundary(text, std::min(end + kContextBytes, line_end));
  if (window_end < line_end) {
    // The mirror step drops a partial last word. Searching only from `end` on keeps window_end
    // from falling inside the passage.
    const std::size_t space = text.substr(end, window_end - end).rfind(' ');
    if (space != std::string_view::npos) window_end = end + space;
  }

  excerpt.cut_start = window_start > line_start;
  excerpt.cut_end = window_end < line_end;
  excerpt.before.clear();
  excerpt.middle.clear();
  excerpt.after.clear();
  bool in_space_run = false;
  // Each character goes to the piece in which its first byte lies. The space-run flag carries over
  // from piece to piece, so white space that straddles an edge of the passage yields one space, in
  // the piece where the run began. Line breaks inside the passage become spaces in the same way.
  for (std::size_t offset = window_start; offset < window_end;) {
    const auto [c, length] = core::decode_utf8(text, offset);
    std::string& piece = offset < start ? excerpt.before
                         : offset < end ? excerpt.middle
                                        : excerpt.after;
    if (core::is_white_space(c)) {
      if (!in_space_run) piece += ' ';
      in_space_run = true;
    } else {
      piece.append(text.substr(offset, length));
      in_space_run = false;
    }
    offset += length;
  }
  // Only the outer edges are trimmed. The space between `before` and the passage must stay, or the
  // words would run together.
  trim_start_in_place(excerpt.before);
  trim_end_in_place(excerpt.after);
}

// First 45 characters, "…", last 44, for a middle of more than 90.
void shorten_middle(std::string& middle) {
  constexpr std::uint64_t kLimit = 90, kHead = 45, kTail = 44;
  const std::uint64_t count = core::char_count(middle);
  if (count <= kLimit) return;
  std::size_t head_end = 0;
  // The limits count characters while the string is cut by bytes, so both ends are walked one
  // decoded character at a time. A middle of 91 characters loses 2 and gains "…", which makes 90.
  // The ends cannot overlap, since 45 + 44 is below the limit.
  for (std::uint64_t i = 0; i < kHead; ++i) head_end += core::decode_utf8(middle, head_end).length;
  std::size_t tail_start = middle.size();
  for (std::uint64_t i = 0; i < kTail; ++i) {
    tail_start -= core::decode_utf8_before(middle, tail_start).length;
  }
  middle.replace(head_end, tail_start - head_end, "…");
}

constexpr std::uint64_t kMaxCaretChars = 60;

// A text as shown: itself, or its escaped form kept in `escaped`.
std::string_view shown_view(bool escape, const std::string& text, std::string& escaped) {
  // The returned view points into `text` or into `escaped`, so both must stay unchanged while it
  // is in use.
  if (!escape) return text;
  escaped = escape_control_chars(text);
  return escaped;
}

// Scratch space of a findings list, reused from finding to finding.
struct ListBuffers {
  Excerpt excerpt;
  std::string before;
  std::string middle;
  std::string after;
};

// The excerpt line and, with colour off, the caret line under the passage,
// each after a line break.
void append_excerpt_lines(std::string& out, const Finding& finding, std::string_view text, ReportStyle style,
                          ListBuffers& buffers) {
  // A span reaching past the text is clamped to its end. If the end then lies before the start, no
  // excerpt is written and the finding keeps only its other lines.
  const std::size_t start = std::min<std::uint64_t>(finding.span.start, text.size());
  const std::size_t end = std::min<std::uint64_t>(finding.span.end, text.size());
  if (end < start) return;
  Excerpt& excerpt = buffers.excerpt;
  cut_excerpt(text, start, end, excerpt);
  shorten_middle(excerpt.middle);
  const std::string_view before = shown_view(style.escape_controls, excerpt.before, buffers.before);
  const std::string_view middle = shown_view(style.escape_controls, excerpt.middle, buffers.middle);
  const std::string_view after = shown_view(style.escape_controls, excerpt.after, buffers.after);
  // Measured as shown, so the carets and their limit fit the escaped text.
  const std::uint64_t middle_chars = core::char_count(middle);

  out += "\n    ";
  if (excerpt.cut_start) out += "…";
  open_style(out, style.color, kDim);
  out += before;
  close_style(out, style.color);
  static const std::string kPassageCodes = std::string(kUnderline) + ";" + std::string(kYellow);
  open_style(out, style.color, kPassageCodes);
  out += middle;
  close_style(out, style.color);
  open_style(out, style.color, kDim);
  out += after;
  close_style(out, style.color);
  if (excerpt.cut_end) out += "…";

  // With colour on, the underline already marks the passage. An empty passage has nothing to point
  // at, and one above 60 characters gets no carets, although up to 90 are shown before escaping.
  if (style.color || middle_chars < 1 || middle_chars > kMaxCaretChars) return;
  // Counts the characters left of the passage. With a leading "…" and a `before` of 8 characters
  // the indent is 9, and the 4 spaces that open the excerpt line make 13.
  const std::uint64_t indent = (excerpt.cut_start ? 1 : 0) + core::char_count(before);
  out += '\n';
  out.append(4 + indent, ' ');
  out.append(middle_chars, '^');
}

void append_head_line(std::string& out, const Finding& finding, ReportStyle style) {
  out += "\n  ";
  open_style(out, style.color, severity_color(finding.severity));
  out += std::to_string(finding.line);
  out += ':';
  out += std::to_string(finding.column);
  close_style(out, style.color);
  out += "  ";
  open_style(out, style.color, kBold);
  append_shown_text(out, style.escape_controls, finding.rule_id);
  close_style(out, style.color);
  if (finding.tier == core::Tier::Inferential) {
    open_style(out, style.color, kDim);
    out += " (AI)";
    close_style(out, style.color);
  }
  out += "  ";
  append_shown_text(out, style.escape_controls, finding.message);
}

}  // namespace

// Does not call finish, so up to a piece of text, including the "No findings." line, may still
// wait in `out` when this returns. The caller must finish the stream to get it out.
core::Status<> stream_pretty_findings(const std::vector<Finding>& findings, std::string_view text, ReportStyle style,
                                      ReportStream& out) {
  std::string& piece = out.text();
  if (findings.empty()) {
    piece += "  " + green_when_color(style.color, "No findings.");
    return core::Ok{};
  }
  // The lines of each finding, each after a line break, then an empty line.
  ListBuffers buffers;
  for (const Finding& finding : findings) {
    append_head_line(piece, finding, style);
    append_excerpt_lines(piece, finding, text, style, buffers);
    if (finding.suggestion) {
      piece += "\n    ";
      open_style(piece, style.color, kDim);
      piece += "→ ";
      append_shown_text(piece, style.escape_controls, *finding.suggestion);
      close_style(piece, style.color);
    }
    piece += '\n';
    // Tested once per finding, after all its lines are appended, so a piece ends between findings.
    // `piece` stays valid afterwards because the stream clears its string and does not replace it.
    if (auto passed = out.pass_if_full(); !passed) return passed;
  }
  return core::Ok{};
}

std::string render_pretty_findings(const std::vector<Finding>& findings, std::string_view text,
                                   ReportStyle style) {
  std::string list;
  ReportStream out(append_to(list));
  // Both results can be ignored because the append_to sink always succeeds. The finish call is
  // still needed: a list smaller than one piece reaches `list` only through it.
  [[maybe_unused]] auto streamed = stream_pretty_findings(findings, text, style, out);
  [[maybe_unused]] auto finished = out.finish();
  return list;
}

std::string render_setup_hint(const std::optional<flow::AiSkipReason>& skip_reason, bool color) {
  if (!skip_reason) return "";
  switch (skip_reason->kind) {
    case flow::AiSkipReason::Kind::Disabled: return "";
    // Both credential cases are settled by the same command, so they share one hint.
    case flow::AiSkipReason::Kind::NoCredentials:
    case flow::AiSkipReason::Kind::MissingCredential:
      return "  " + dim_when_color(color, "Set up AI review: quorvel init") + "\n\n";
    case flow::AiSkipReason::Kind::LocalNotAcknowledged:
      return "  " + dim_when_color(color, "Acknowledge local-model constraints: quorvel init") +
             "\n\n";
  }
  return "";
}

}  // namespace quorvel::cli
