/*
 * Turns the wizard's state into one frame and changes nothing in it. render_setup_wizard stacks a
 * transcript, a blank row, an input area and a footer; input_height is asked before the split
 * because the transcript takes the rows the others leave. The variant in wizard.input decides how
 * tall the input is, how it is drawn and which key help the footer shows, while wizard.finished
 * overrides it by closing the input area and swapping the help text.
 */
#include "setup/wizard_screen.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "term/display_path.h"
#include "term/draw.h"
#include "term/layout.h"
#include "term/widgets.h"

namespace quorvel::setup {
namespace {

using term::Line;
using term::Span;
using term::Style;

std::vector<Line> header_lines(const SetupWizard& wizard, std::string_view version) {
  const Span head{"\u258c ", term::fg(term::kBar)};
  std::vector<Line> lines;
  lines.push_back(term::line_with_head(
      head, {Span{"QUORVEL", term::bold_fg(term::kAccent)}, Span{fmt::format("  v{}", version), term::fg(term::kDim)}}));
  lines.push_back(term::line_with_head(
      head, {Span{wizard.first_run ? "first-time setup \u00b7 answering a few questions writes .quorvel/config.json"
                                   : "project setup \u00b7 writes .quorvel/config.json",
                  term::fg(term::kDim)}}));
  lines.push_back(term::line_with_head(head, {Span{term::display_path(wizard.root.string()), term::fg(term::kDim)}}));
  lines.push_back(Line{});
  return lines;
}

void draw_transcript(const SetupWizard& wizard, std::string_view version, term::Buffer& frame, term::Rect area) {
  // Below 8 columns the transcript is left out, while the input and footer are still attempted.
  if (area.width < 8 || area.height < 1) return;
  std::vector<Line> rows;
  for (const Line& line : header_lines(wizard, version)) {
    for (Line& row : term::wrap_line(line, area.width)) rows.push_back(std::move(row));
  }
  for (const term::TranscriptLine& entry : wizard.transcript) {
    for (Line& row : term::wrap_line(entry.line, area.width)) {
      // Padding comes after wrapping, so the fill reaches the right edge on each row of a wrapped
      // entry and not just its last.
      rows.push_back(entry.fill ? term::pad_line(std::move(row), area.width, *entry.fill) : std::move(row));
    }
  }
  // Keeps the tail: 30 rows in a 24-row area start at index 6. The comparison guards the unsigned
  // subtraction, which would wrap round when the rows fit.
  const std::size_t first = rows.size() > area.height ? rows.size() - area.height : 0;
  term::render_paragraph(frame, area, std::vector<Line>(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end()));
}

Line text_line(const SetupWizard& wizard, const TextField& field) {
  Line line{{Span{"\u00a7 ", term::bold_fg(term::kAccent)}}};
  if (!wizard.input_text.empty()) {
    std::string shown;
    if (field.masked) {
      for (std::uint64_t i = core::char_count(wizard.input_text); i > 0; --i) shown += "\u2022";
    } else {
      shown = wizard.input_text;
    }
    line.spans.push_back(Span{std::move(shown)});
  }
  // The reversed space is the cursor, present even on empty input; render_full hides the
  // terminal's own.
  line.spans.push_back(Span{" ", Style{.add = term::kReverse}});
  return line;
}

Line footer_line(const SetupWizard& wizard) {
  if (wizard.error) {
    return Line{{Span{"\u25c6 ", term::fg(term::kAccent)}, Span{*wizard.error, term::fg(term::kAccent)}}};
  }
  std::string_view help = " \u00b7 \u2191\u2193 select \u00b7 Enter confirm \u00b7 Ctrl+C cancel";
  // Tested before the variant, since wizard.input still holds some alternative once the wizard has
  // finished.
  if (wizard.finished) {
    help = " \u00b7 press any key to open quorvel";
  } else if (std::holds_alternative<TextField>(wizard.input)) {
    help = " \u00b7 Enter accept \u00b7 Ctrl+C cancel";
  }
  return Line{{Span{wizard.first_run ? "first-time setup" : "quorvel setup", term::bold_fg(term::kAccent)},
               Span{std::string(help), term::fg(term::kDim)}}};
}

std::uint16_t input_height(const SetupWizard& wizard) {
  if (wizard.finished) return 0;
  if (const auto* choices = std::get_if<Choices>(&wizard.input)) {
    // Capped because the height is 16 bits wide; a bare cast would turn 65536 options into height
    // 0.
    return static_cast<std::uint16_t>(std::min<std::size_t>(choices->options.size(), 0xffff));
  }
  return 1;
}

}  // namespace

std::vector<Line> wizard_choice_lines(const std::vector<std::string>& options, std::size_t selected,
                                      std::size_t width) {
  std::vector<Line> lines;
  const Style chosen{.bg = term::kSelection, .add = term::kBold};
  for (std::size_t i = 0; i < options.size(); ++i) {
    // A selected index past the end marks no row. Both branches put two two-character spans before
    // the text, so it stays put as the selection moves.
    if (i == selected) {
      lines.push_back(term::pad_line(Line{{Span{"  "}, Span{"\u25b8 ", chosen}, Span{options[i], chosen}}}, width,
                                     Style{.bg = term::kSelection}));
    } else {
      lines.push_back(Line{{Span{"  "}, Span{"  ", term::fg(term::kDim)}, Span{options[i], term::fg(term::kDim)}}});
    }
  }
  return lines;
}

void render_setup_wizard(const SetupWizard& wizard, std::string_view version, term::Buffer& frame) {
  // With 24 rows and 3 choices the transcript gets 24 - 1 - 3 - 1 = 19.
  const std::vector<term::Rect> areas =
      term::split(frame.area(), term::Direction::Vertical,
                  {term::Constraint::fill(1), term::Constraint::length(1), term::Constraint::length(input_height(wizard)),
                   term::Constraint::length(1)});
  draw_transcript(wizard, version, frame, areas[0]);
  const term::Rect input = areas[2];
  if (input.height > 0) {
    if (const auto* field = std::get_if<TextField>(&wizard.input)) {
      term::render_paragraph(frame, input, {text_line(wizard, *field)});
    } else {
      // std::get cannot throw for a missing alternative here: Choices is the one left besides
      // TextField.
      const auto& choices = std::get<Choices>(wizard.input);
      term::render_paragraph(frame, input, wizard_choice_lines(choices.options, choices.selected, input.width));
    }
  }
  term::render_paragraph(frame, areas[3], {footer_line(wizard)});
}

}  // namespace quorvel::setup
