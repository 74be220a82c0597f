// How long one keystroke takes to handle and redraw in the interactive
// terminal when there is a lot on screen or in the input, and how fast a large
// bracketed paste is decoded. Each keystroke redraws the whole frame, the way
// the interface does.
#include <benchmark/benchmark.h>

#include <string>

#include "core/builtin_package.h"
#include "term/backend.h"
#include "term/input_decoder.h"
#include "tui/app.h"
#include "tui/frame.h"

namespace {

using namespace quorvel;

tui::TuiApp bench_app() {
  return tui::new_app_state({}, core::load_builtin_package(), std::nullopt,
                            tui::BannerInfo{.version = "0.8.0", .cwd = "/home/user/drafts", .rule_count = 28});
}

void keystroke_and_redraw(benchmark::State& state, tui::TuiApp& app) {
  term::MemoryBackend backend(100, 30);
  const term::KeyEvent key{term::KeyCode::Char, U'x', 0};
  // The first frame wraps everything once; a keystroke after it is what is timed.
  auto first = term::draw_frame(backend, [&](term::Buffer& frame) { tui::draw_tui_frame(frame, app); });
  benchmark::DoNotOptimize(first);
  for (auto _ : state) {
    tui::handle_event(app, key);
    auto drawn = term::draw_frame(backend, [&](term::Buffer& frame) { tui::draw_tui_frame(frame, app); });
    benchmark::DoNotOptimize(drawn);
  }
}

// A transcript of 10,000 lines, each a sentence that wraps at 100 columns.
void BM_KeystrokeWithLongTranscript(benchmark::State& state) {
  tui::TuiApp app = bench_app();
  const std::string sentence =
      "The parties agree that the lessee shall pay the rent on the first day of each month, in advance, "
      "without deduction.";
  for (int i = 0; i < 10000; ++i) app.transcript.push_back({term::Line{{term::Span{sentence}}}});
  keystroke_and_redraw(state, app);
}
BENCHMARK(BM_KeystrokeWithLongTranscript)->Unit(benchmark::kMillisecond);

// The same transcript's first frame at a new width, when every line is wrapped.
void BM_FirstFrameOfLongTranscript(benchmark::State& state) {
  tui::TuiApp app = bench_app();
  const std::string sentence =
      "The parties agree that the lessee shall pay the rent on the first day of each month, in advance, "
      "without deduction.";
  for (int i = 0; i < 10000; ++i) app.transcript.push_back({term::Line{{term::Span{sentence}}}});
  std::uint16_t width = 100;
  for (auto _ : state) {
    term::MemoryBackend backend(width, 30);
    width = width == 100 ? 99 : 100;
    auto drawn = term::draw_frame(backend, [&](term::Buffer& frame) { tui::draw_tui_frame(frame, app); });
    benchmark::DoNotOptimize(drawn);
  }
}
BENCHMARK(BM_FirstFrameOfLongTranscript)->Unit(benchmark::kMillisecond);

// One megabyte pasted into the input, in lines of about 80 characters, the
// cursor at its end.
void BM_KeystrokeIntoMegabyteDraft(benchmark::State& state) {
  tui::TuiApp app = bench_app();
  std::string draft;
  while (draft.size() < (1u << 20)) draft += "The tenant shall keep the premises in good repair and return them clean.\n";
  tui::handle_event(app, term::PasteEvent{draft});
  keystroke_and_redraw(state, app);
}
BENCHMARK(BM_KeystrokeIntoMegabyteDraft)->Unit(benchmark::kMillisecond);

// One megabyte pasted as a single line: the cursor's line is the whole draft.
void BM_KeystrokeIntoMegabyteLine(benchmark::State& state) {
  tui::TuiApp app = bench_app();
  tui::handle_event(app, term::PasteEvent{std::string(1u << 20, 'a')});
  keystroke_and_redraw(state, app);
}
BENCHMARK(BM_KeystrokeIntoMegabyteLine)->Unit(benchmark::kMillisecond);

// A bracketed paste of one megabyte arriving in 4 KiB reads.
void BM_DecodeMegabytePaste(benchmark::State& state) {
  std::string bytes = "\x1b[200~";
  while (bytes.size() < (1u << 20)) bytes += "A line of pasted text, ending in a carriage return.\r";
  bytes += "\x1b[201~";
  for (auto _ : state) {
    term::InputDecoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) decoder.feed(std::string_view(bytes).substr(at, 4096));
    auto events = decoder.take();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeMegabytePaste)->Unit(benchmark::kMillisecond);

}  // namespace
