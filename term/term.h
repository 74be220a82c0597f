// The terminal toolkit: everything a full-screen loop needs, over termios and
// ANSI sequences. Each frame is drawn whole into a Buffer of cells and written
// with absolute cursor moves; text written into cells loses its control
// characters. The pieces:
//   style.h        Rgb, Style, Span, Line
//   buffer.h       Buffer of cells, render_full
//   layout.h       split into Length/Fill rows or columns
//   widgets.h      paragraphs, a rounded bordered block with titles, clear
//   text_input.h   the multi-line input with placeholder, cursor, undo, paste
//   draw.h         the palette, marker lines, padding, wrapping, TranscriptLine
//   event.h        key, paste and resize events; input_decoder.h turns bytes into them
//   backend.h      the Backend interface and MemoryBackend for tests
//   tty.h          the real terminal (raw mode, alternate screen, restore) and StderrHold
//
// A loop, in short:
//   auto tty = Tty::open(STDIN_FILENO, STDOUT_FILENO);
//   if (!tty) return fail(tty.error());
//   while (running) {
//     if (auto drawn = draw_frame(**tty, [&](Buffer& frame) { render(frame, state); }); !drawn)
//       return fail(drawn.error());
//     auto event = (*tty)->read_event();
//     if (!event) return fail(event.error());
//     handle(state, *event);
//   }
//   (*tty)->restore();  // also on every other way out
#pragma once

#include "term/backend.h"
#include "term/buffer.h"
#include "term/draw.h"
#include "term/event.h"
#include "term/input_decoder.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/text_input.h"
#include "term/tty.h"
#include "term/widgets.h"
