/*
 * Paints one screen from the app state. Two things are written back into the app between frames:
 * the clamped scroll offset and the wrapped row count of each transcript line. Banner and
 * transcript form one column of display rows, and app.scroll counts rows up from its end, so 0
 * shows the newest text. draw_tui_frame splits the buffer, draws the transcript, input and footer
 * in turn, and puts an open picker on top last.
 */
#include "tui/frame.h"

#include <algorithm>
#include <string>

#include "term/display_path.h"
#include "term/draw.h"
#include "term/layout.h"
#include "term/widgets.h"
#include "tui/picker.h"

namespace quorvel::tui {

using term::Constraint;
using term::Line;
using term::Rect;
using term::Span;

namespace {

// Longer input still gets eight rows, which keeps it from pushing the transcript off the screen.
constexpr std::size_t kMaxInputRows = 8;

std::string counted(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Each bound belongs to the higher band: 49 is accent, 50 and 79 are amber, 80 is success.
term::Style score_style(std::int32_t score) {
  if (score < 50) return term::fg(term::kAccent);
  if (score < 80) return term::fg(term::kAmber);
  return term::fg(term::kSuccess);
}

// The rows of one item, padded when it has a fill style.
void add_rows(std::vector<Line>& rows, const Line& line, const std::optional<term::Style>& fill, std::size_t width) {
  for (Line& row : term::wrap_line(line, width)) {
    rows.push_back(fill ? term::pad_line(std::move(row), width, *fill) : std::move(row));
  }
}

void draw_transcript(term::Buffer& buffer, TuiApp& app, Rect area) {
  // An area this small returns before app.scroll and the row cache are touched, so both keep their
  // values for the next larger frame.
  if (area.width <= 7 || area.height < 1) return;
  const std::size_t width = area.width;
  const std::size_t height = area.height;
  std::vector<Line> banner;
  for (const Line& line : render_banner(app.banner)) add_rows(banner, line, std::nullopt, width);

  TuiApp::WrappedRows& cache = app.wrapped_rows;
  // The counts hold for one width only, and more counts than lines means the transcript was
  // cleared; either way they start again from nothing. Otherwise just the lines added since the
  // last frame are measured, so a line already in the transcript must not be changed in place
  // without dropping the cache.
  if (cache.width != width || cache.counts.size() > app.transcript.size()) cache = {width, {}};
  for (std::size_t i = cache.counts.size(); i < app.transcript.size(); ++i) {
    cache.counts.push_back(term::wrap_line(app.transcript[i].line, width).size());
  }
  std::size_t total = banner.size();
  for (const std::size_t count : cache.counts) total += count;

  // With 100 rows in all and a height of 30, a scroll of 10 shows rows 60 to 89. A scroll of 90 is
  // cut to 70 and shows rows 0 to 29. When everything fits, the scroll becomes 0.
  app.scroll = std::min(app.scroll, total > height ? total - height : 0);
  const std::size_t end = total - app.scroll;
  const std::size_t start = end > height ? end - height : 0;
  // The display rows [start, end): banner rows first, then only the transcript
  // lines that reach into the window are wrapped.
  std::vector<Line> shown;
  for (std::size_t row = start; row < std::min(end, banner.size()); ++row) shown.push_back(banner[row]);
  std::size_t first_row = banner.size();
  for (std::size_t i = 0; i < app.transcript.size() && first_row < end; ++i) {
    const std::size_t rows = cache.counts[i];
    // A line that ends before the window only adds its cached count to first_row. One that
    // straddles an edge is wrapped whole and then filtered row by row. This relies on add_rows
    // giving as many rows as the cached count, which holds because both wrap at the same width.
    if (first_row + rows > start) {
      std::vector<Line> wrapped;
      add_rows(wrapped, app.transcript[i].line, app.transcript[i].fill, width);
      for (std::size_t k = 0; k < wrapped.size(); ++k) {
        const std::size_t row = first_row + k;
        if (row >= start && row < end) shown.push_back(std::move(wrapped[k]));
      }
    }
    first_row += rows;
  }
  term::render_paragraph(buffer, area, shown);
}

}  // namespace

std::vector<Line> render_banner(const BannerInfo& banner) {
  const Span head{"▌ ", term::fg(term::kBar)};
  const term::Style dim = term::fg(term::kDim);
  const std::string config =
      banner.config_path ? term::display_path(*banner.config_path) : std::string("no config file");
  return {
      term::line_with_head(head, {Span{"QUORVEL", term::bold_fg(term::kAccent)}, Span{"  v" + banner.version, dim}}),
      term::line_with_head(head, {Span{"human-writing linter for legal text", dim}}),
      term::line_with_head(head, {}),
      term::line_with_head(head, {Span{counted(banner.rule_count, "rule") + " · judge " +
                                           (banner.judge_on ? "on" : "off") + " · " + config,
                                       dim}}),
      term::line_with_head(head, {Span{term::display_path(banner.cwd), dim}}),
      Line{},
      Line{{Span{"  Type or paste text, then press ", dim}, Span{"Enter", term::fg(term::kAccent)},
            Span{" to lint it", dim}}},
      Line{{Span{"  "}, Span{"/open", term::fg(term::kAccent)}, Span{" browse files · ", dim},
            Span{"/fix", term::fg(term::kAccent)}, Span{" apply fixes · ", dim}, Span{"/help", term::fg(term::kAccent)},
            Span{" all commands", dim}}},
      Line{},
  };
}

Line footer_line(const TuiApp& app) {
  const term::Style dim = term::fg(term::kDim);
  // The picker's key help replaces the whole footer, path and score included.
  if (app.picker) {
    return Line{{Span{"open file", term::bold_fg(term::kAccent)},
                 Span{" · ↑↓ select · Enter open · ← parent · type to filter · Esc cancel", dim}}};
  }
  Line line{{Span{"quorvel", term::bold_fg(term::kAccent)},
             Span{" · Enter to lint · /help for commands · Ctrl+C to quit", dim}}};
  if (app.last_path) {
    line.spans.push_back(Span{" · ", dim});
    line.spans.push_back(Span{*app.last_path, term::fg(term::kAccent)});
  }
  if (app.last_result) {
    line.spans.push_back(Span{" · ", dim});
    line.spans.push_back(
        Span{"score " + std::to_string(app.last_result->score) + "/100", score_style(app.last_result->score)});
  }
  return line;
}

void draw_tui_frame(term::Buffer& buffer, TuiApp& app) {
  // Empty input still takes one row, and 20 lines take 8. On a screen of 24 rows with 3 input
  // lines, the transcript gets 24 - 1 - 3 - 1 = 19.
  const auto input_rows = static_cast<std::uint16_t>(std::clamp<std::size_t>(app.input.lines().size(), 1, kMaxInputRows));
  const auto rows = term::split(buffer.area(), term::Direction::Vertical,
                                {Constraint::fill(1), Constraint::length(1), Constraint::length(input_rows),
                                 Constraint::length(1)});
  draw_transcript(buffer, app, rows[0]);
  const auto cells = term::split(rows[2], term::Direction::Horizontal, {Constraint::length(2), Constraint::fill(1)});
  if (cells[0].height > 0) buffer.set_text(cells[0].x, cells[0].y, "§", term::bold_fg(term::kAccent), cells[0].width);
  app.input.render(buffer, cells[1]);
  term::render_paragraph(buffer, rows[3], {footer_line(app)});
  // Drawn after the transcript, since both use rows[0] and the later one covers the earlier.
  if (app.picker) render_file_picker(buffer, *app.picker, rows[0]);
}

}  // namespace quorvel::tui
