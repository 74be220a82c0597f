// The lint command's own work for `quorvel --no-ai --format json FILE` on a
// 1 MB Markdown file: reading, configuration discovery, the registry, the lint,
// the coverage rows and the JSON text. A whole run of the executable must stay
// under 400 ms, so this in-process part has to sit well below that. The report
// renderers are timed on their own beside it: rendering must never cost more
// than the lint.
//
//   build/release/bench/quorvel_bench --benchmark_filter=BM_LintCommand
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/json_report.h"
#include "cli/lint_command.h"
#include "core/fatal.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 12> kSentences = {
    "Pursuant to the agreement, the fee hereinafter described is due within 30 days.",
    "The witness testified credibly about the events of March 3.",
    "Perhaps the claim is arguably strong, but the record is thin.",
    "The parties—both represented by counsel—agreed to a stay.",
    "Due to the fact that the deadline passed, the clerk refused the filing.",
    "The motion was denied by the court and the appeal was dismissed.",
    "We leverage a robust framework to facilitate discovery in order to save time.",
    "The court relied on Smith v. Jones, 410 U.S. 113 (1973), and denied the motion.",
    "The court–ordered remedy failed; the tenant moved out.",
    "It is important to note that the statute does not apply here.",
    "The board will meet on Tuesday.",
    "The judgment was not only wrong but also harmful to the class.",
};

// A Markdown file of about `size` bytes in the system's temporary folder.
class GeneratedDocument {
 public:
  explicit GeneratedDocument(std::size_t size) {
    path_ = fs::temp_directory_path() / ("quorvel-cli-bench-" + std::to_string(::getpid()) + ".md");
    std::string text;
    for (std::size_t paragraph = 0; text.size() < size; ++paragraph) {
      if (paragraph % 8 == 0) text += "## Discussion " + std::to_string(paragraph / 8) + "\n\n";
      for (std::size_t i = 0; i < 5; ++i) {
        text += kSentences[(paragraph * 7 + i * 3) % kSentences.size()];
        text += i + 1 < 5 ? " " : "\n\n";
      }
    }
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~GeneratedDocument() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

quorvel::flow::LintRequest json_lint_of(const std::string& file) {
  quorvel::cli::Cli cli;
  cli.file = file;
  cli.format = "json";
  cli.no_ai = true;
  cli.no_update_check = true;
  return quorvel::cli::lint_request_of(cli);
}

void BM_LintCommandJson(benchmark::State& state) {
  const GeneratedDocument document(static_cast<std::size_t>(state.range(0)));
  const quorvel::flow::LintRequest request = json_lint_of(document.path());
  for (auto _ : state) {
    auto linted = quorvel::flow::lint_document(request);
    if (!linted) quorvel::core::fatal(linted.error().error.message);
    auto report = quorvel::cli::render_lint_report(request, *linted);
    if (!report) quorvel::core::fatal(report.error().message);
    benchmark::DoNotOptimize(report->out.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// The smallest size is one paragraph: what is left is the command's fixed cost
// (the built-in rules read and compiled, configuration looked for), which every
// run of the executable pays.
BENCHMARK(BM_LintCommandJson)->Arg(1)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Rendering alone, over one lint done beforehand.
void BM_RenderReport(benchmark::State& state, const char* format, bool list) {
  const GeneratedDocument document(1 << 20);
  quorvel::flow::LintRequest request = json_lint_of(document.path());
  auto linted = quorvel::flow::lint_document(request);
  if (!linted) quorvel::core::fatal(linted.error().error.message);
  request.format = quorvel::cli::output_format_of(format);
  request.list = list;
  request.coverage = list;
  for (auto _ : state) {
    auto report = quorvel::cli::render_lint_report(request, *linted);
    if (!report) quorvel::core::fatal(report.error().message);
    benchmark::DoNotOptimize(report->out.size());
  }
  state.counters["findings"] = static_cast<double>(linted->result.findings.size());
}
BENCHMARK_CAPTURE(BM_RenderReport, json, "json", false)->Unit(benchmark::kMillisecond);

// The JSON report as the command writes it: in pieces, each handed on at once.
void BM_StreamJsonReport(benchmark::State& state) {
  const GeneratedDocument document(1 << 20);
  const quorvel::flow::LintRequest request = json_lint_of(document.path());
  auto linted = quorvel::flow::lint_document(request);
  if (!linted) quorvel::core::fatal(linted.error().error.message);
  std::size_t bytes = 0;
  for (auto _ : state) {
    quorvel::cli::ReportStream out([&](std::string_view piece) -> quorvel::core::Status<> {
      bytes += piece.size();
      return quorvel::core::Ok{};
    });
    auto streamed = quorvel::cli::stream_pretty_json(linted->result, out);
    if (!streamed) quorvel::core::fatal(streamed.error().message);
    if (auto finished = out.finish(); !finished) quorvel::core::fatal(finished.error().message);
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["findings"] = static_cast<double>(linted->result.findings.size());
}
BENCHMARK(BM_StreamJsonReport)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderReport, pretty_list, "pretty", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderReport, full, "full", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderReport, prompt, "prompt", false)->Unit(benchmark::kMillisecond);

}  // namespace
