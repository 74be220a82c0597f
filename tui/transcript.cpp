/*
 * Turns commands, opened files and lint results into transcript lines. run_command picks the
 * action for a slash command; opening a file leads through tui_open_file to tui_lint_text, which
 * lints and appends the report. Functions here only append to or clear app.transcript, and the
 * drawing code wraps the lines later. The last text, path and result stay in the app for later
 * commands and the footer.
 */
#include "tui/transcript.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/file_io.h"
#include "core/unicode.h"
#include "tui/commands.h"
#include "tui/lint_call.h"

namespace quorvel::tui {

namespace fs = std::filesystem;
using term::Line;
using term::Span;
using term::Style;
using term::TranscriptLine;

namespace {

// An opened file larger than this is refused with the reader's message.
constexpr std::uint64_t kMaxOpenedFile = 64u << 20;

void push(TuiApp& app, Line line) { app.transcript.push_back(TranscriptLine{std::move(line), std::nullopt}); }

std::string counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The labels are all six columns wide, so the positions after them line up. Suggestion shares the
// final return with any value the switch does not name.
Span severity_label(core::Severity severity) {
  switch (severity) {
    case core::Severity::Error: return Span{"error ", term::fg(term::kAccent)};
    case core::Severity::Warning: return Span{"warn  ", term::fg(term::kAmber)};
    case core::Severity::Suggestion: break;
  }
  return Span{"info  ", term::fg(term::kSlate)};
}

}  // namespace

// The views point into text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A "\r" is dropped only when a "\n" follows it, so "a\r\nb\r" gives "a" and "b\r".
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Empty text adds the blank line alone. The tint is passed as fill as well as span style, so the
// colour runs to the right edge when the row is drawn.
void push_user_input(TuiApp& app, std::string_view text) {
  push(app, Line{});
  const Style tint{.bg = term::kTint};
  bool first = true;
  for (std::string_view line : split_lines(text)) {
    Line row;
    if (first) {
      row.spans.push_back(Span{"§ ", Style{.fg = term::kAccent, .bg = term::kTint}});
    } else {
      row.spans.push_back(Span{"  ", tint});
    }
    row.spans.push_back(Span{std::string(line), tint});
    app.transcript.push_back(TranscriptLine{std::move(row), tint});
    first = false;
  }
}

void push_notice(TuiApp& app, std::string_view text) {
  push(app, Line{});
  push(app, term::marker_line(Span{std::string(text)}, ""));
}

void push_error_line(TuiApp& app, std::string_view text) {
  push(app, Line{});
  push(app, Line{{Span{"◆ ", term::fg(term::kAccent)}, Span{std::string(text), term::fg(term::kAccent)}}});
}

// Sets last_result but not last_text; tui_open_file stores the text itself before calling.
void tui_lint_text(TuiApp& app, const std::string& text) {
  core::LintResult result = lint_for_app(app, text);
  push(app, Line{});
  const std::size_t count = result.findings.size();
  Span head = count == 0 ? Span{"No issues found", term::bold_fg(term::kSuccess)}
                         : Span{counted(count, "issue"), Style{.add = term::kBold}};
  push(app, term::marker_line(std::move(head), " · score " + std::to_string(result.score) + "/100 · " +
                                                   counted(result.words, "word") + ", " +
                                                   counted(result.sentences, "sentence")));
  for (const core::Finding& finding : result.findings) {
    push(app, Line{{Span{"  "}, severity_label(finding.severity),
                    Span{std::to_string(finding.line) + ":" + std::to_string(finding.column) + " ",
                         term::fg(term::kDim)},
                    Span{finding.rule_id.str(), term::fg(term::kAccent)}, Span{" "}, Span{finding.message.str()}}});
    // Excerpt and suggestion are optional lines. Their eight spaces equal the finding's two-space
    // indent plus the six-column label, which puts them under the position.
    if (!finding.excerpt.empty()) {
      push(app, Line{{Span{"        "}, Span{std::string(finding.excerpt.view()), term::fg(term::kDim)}}});
    }
    if (finding.suggestion) {
      push(app, Line{{Span{"        "}, Span{"→ " + finding.suggestion->str(), term::fg(term::kSuccess)}}});
    }
  }
  push(app, Line{});
  // Moved last, because the lines above still read from result.
  app.last_result = std::move(result);
}

std::optional<std::string> tui_open_file(TuiApp& app, const std::string& path) {
  std::error_code error;
  // Follows symbolic links, so a link to a regular file can be opened; a folder is refused below.
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return "Path does not exist: " + path;
  if (!fs::is_regular_file(status)) return "Not a file: " + path;
  auto content = core::read_file(path, {.max_bytes = kMaxOpenedFile, .regular_only = true, .require_utf8 = true});
  if (!content) return core::to_string(content.error());
  // The app changes only from here on, after the read has succeeded. A failed open leaves the
  // previous path, text and result in place.
  push_notice(app, "Loaded " + path + " (" + counted(split_lines(*content).size(), "line") + ")");
  app.last_path = path;
  app.last_text = *content;
  app.from_file = true;
  tui_lint_text(app, *content);
  return std::nullopt;
}

void open_file_picker(TuiApp& app) {
  std::error_code error;
  fs::path dir = fs::current_path(error);
  // Without a readable current directory the picker starts on ".", which has no parent and so no
  // ".." row.
  if (error) dir = ".";
  app.picker = new_file_picker(std::move(dir));
}

// The word comes without its slash, which the error message puts back.
void run_command(TuiApp& app, std::string_view word, std::string_view argument) {
  if (word == "open") {
    if (argument.empty()) {
      open_file_picker(app);
    } else if (auto error = tui_open_file(app, std::string(argument))) {
      push_error_line(app, *error);
    }
  } else if (word == "fix") {
    run_fix_command(app);
  } else if (word == "prompt") {
    run_prompt_command(app);
  } else if (word == "clear") {
    // Only the lines go: the banner is drawn separately and stays, and so do last_text and
    // last_result. The next frame finds more cached row counts than lines and drops the cache.
    app.transcript.clear();
  } else if (word == "help") {
    push_help(app);
  } else {
    push_error_line(app, "Unknown command: /" + std::string(word) + " — try /help");
  }
}

}  // namespace quorvel::tui
