// One frame of the interface, computed from the app state alone: the banner
// and transcript on top, a spacer, the input area, the footer, and the file
// picker over the transcript while it is open.
//
//   term::draw_frame(backend, [&](term::Buffer& frame) { draw_tui_frame(frame, app); });
#pragma once

#include <vector>

#include "term/buffer.h"
#include "term/style.h"
#include "tui/app.h"

namespace quorvel::tui {

// Draws the whole screen; stores the clamped scroll offset back in the app.
void draw_tui_frame(term::Buffer& buffer, TuiApp& app);

// The banner's nine lines.
std::vector<term::Line> render_banner(const BannerInfo& banner);

term::Line footer_line(const TuiApp& app);

}  // namespace quorvel::tui
