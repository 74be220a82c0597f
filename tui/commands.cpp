/*
 * Carries out /fix, /prompt and /help by appending lines to the transcript. The first two work
 * from the app's last text and lint it again for fresh findings, reporting an error if there is no
 * text yet. /fix then replaces that text with the fixed one, so a later /fix or /prompt builds on
 * it, while /prompt leaves the text as it was. The fix is made in memory, and the file on disk is
 * not written.
 */
#include "tui/commands.h"

#include <string>

#include "core/fix.h"
#include "core/revision_prompt.h"
#include "flow/diff.h"
#include "tui/lint_call.h"
#include "tui/transcript.h"

namespace quorvel::tui {

using term::Line;
using term::Span;
using term::Style;

namespace {

void push(TuiApp& app, Line line) { app.transcript.push_back(term::TranscriptLine{std::move(line), std::nullopt}); }

// Each kind of line gets a two-column margin and then a two-column sign, so the text of kept,
// removed and added lines starts in the same column. A gap shows dots where unchanged lines were
// left out.
Line diff_line(const flow::DiffEntry& entry) {
  if (std::holds_alternative<flow::Gap>(entry)) return Line{{Span{"  "}, Span{"···", term::fg(term::kDim)}}};
  const auto& line = std::get<flow::DiffLine>(entry);
  switch (line.kind) {
    case flow::DiffKind::Removed: return Line{{Span{"  "}, Span{"- " + line.text, term::fg(term::kAccent)}}};
    case flow::DiffKind::Added: return Line{{Span{"  "}, Span{"+ " + line.text, term::fg(term::kSuccess)}}};
    case flow::DiffKind::Equal: break;
  }
  return Line{{Span{"  "}, Span{"  " + line.text, term::fg(term::kDim)}}};
}

const Style kBold{.add = term::kBold};

}  // namespace

void run_fix_command(TuiApp& app) {
  if (!app.last_text) {
    push_error_line(app, "Nothing to fix yet — lint some text first.");
    return;
  }
  const std::string old_text = *app.last_text;
  // The findings are applied to the very text they were computed from, so their positions fit it.
  // This result stays local; if nothing changes, the app's last result is kept.
  const core::LintResult again = lint_for_app(app, old_text);
  std::string fixed = core::apply_fixes(old_text, again.findings);
  if (fixed == old_text) {
    push_notice(app, "No applicable fixes.");
    return;
  }
  push(app, Line{});
  push(app, term::marker_line(Span{"Changes", kBold},
                              app.last_path ? " · " + *app.last_path + " is unchanged on disk" : ""));
  // One unchanged line is kept around each change. With a fix on the second of three lines, the
  // first and third are shown too.
  for (const flow::DiffEntry& entry : flow::diff_with_context(flow::diff_lines(old_text, fixed), 1)) {
    push(app, diff_line(entry));
  }
  app.last_text = fixed;
  // last_path stays, so the next heading can still name the file, but the text is no longer that
  // file's content. /prompt relies on this flag to choose its target.
  app.from_file = false;
  tui_lint_text(app, fixed);
}

void run_prompt_command(TuiApp& app) {
  if (!app.last_text) {
    push_error_line(app, "Nothing to prompt yet — lint some text first.");
    return;
  }
  const core::LintResult again = lint_for_app(app, *app.last_text);
  // The prompt refers to the file only while the text still equals what was loaded. After a /fix,
  // or for typed text, the text itself is passed.
  const core::ReviseTarget target = app.last_path && app.from_file ? core::ReviseTarget::file(*app.last_path)
                                                                    : core::ReviseTarget::inline_text(*app.last_text);
  const auto prompt = core::build_revise_prompt(target, again.findings, app.registry);
  // No prompt is built when the lint has nothing to revise, which is reported as a notice rather
  // than an error.
  if (!prompt) {
    push_notice(app, "No issues found — nothing to fix.");
    return;
  }
  push(app, Line{});
  push(app, term::marker_line(Span{"Copy this into your AI model", kBold}, ""));
  // The lines are views into the prompt, which outlives the loop; each is copied into its span.
  for (std::string_view line : split_lines(*prompt)) {
    const Style style = term::fg(line.starts_with("## ") ? term::kAccent : term::kDim);
    push(app, Line{{Span{"  " + std::string(line), style}}});
  }
  push(app, Line{});
}

void push_help(TuiApp& app) {
  struct Row {
    const char* command;
    const char* description;
  };
  static constexpr Row kRows[] = {
      {"/open <path>", "lint a file (bare /open browses)"},
      {"/fix", "apply fixes to the last linted text"},
      {"/prompt", "generate an AI revision prompt from the last lint"},
      {"/clear", "clear the transcript"},
      {"/help", "show this help"},
      {"/quit", "exit (also Ctrl+C)"},
  };
  push(app, Line{});
  push(app, term::marker_line(Span{"Commands", kBold}, ""));
  for (const Row& row : kRows) {
    std::string command = row.command;
    // Pads to 14 columns so the descriptions line up: "/open <path>" has 12 characters and gets
    // two spaces, "/fix" gets ten. Taking the larger size keeps a longer command from being cut.
    command.resize(std::max<std::size_t>(command.size(), 14), ' ');
    push(app, Line{{Span{"  "}, Span{command, term::fg(term::kAccent)}, Span{row.description, term::fg(term::kDim)}}});
  }
  push(app, Line{{Span{"  "}, Span{"Enter lint · Alt+Enter newline · Ctrl+O browse · PgUp/PgDn scroll · Esc clear input",
                                   term::fg(term::kDim)}}});
  push(app, Line{});
}

}  // namespace quorvel::tui
