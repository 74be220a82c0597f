// Word documents: reading the text of a generated .docx holding about 1 MB of
// text in thousands of paragraphs and runs, and writing a few thousand findings
// back into it as tracked changes and comments. Both should grow linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/fatal.h"
#include "docx/internal/package.h"
#include "docx/revise.h"
#include "docx/text.h"

namespace {

using quorvel::core::Finding;

// Both forms come from the same loop: `bytes` is the package and `text` the plain text a reader
// must get out of it, byte for byte. Findings take their offsets from `text` but are applied to
// `bytes`, so the two must never drift apart.
struct GeneratedDocx {
  std::string bytes;
  std::string text;
};

// Paragraphs of three runs each, the middle one bold, until the text reaches
// `text_bytes`.
GeneratedDocx generate_docx(std::size_t text_bytes) {
  const std::string sentence = "The tenant shall hereby pay the rent on the first day of each month. ";
  std::string body;
  std::string text;
  // The size is tested only between paragraphs, so the text ends on a whole paragraph and may pass
  // `text_bytes` by part of one. Paragraph 0 adds 3 × 79 + 2 = 239 bytes.
  for (int paragraph = 0; text.size() < text_bytes; ++paragraph) {
    body += "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
    for (int run = 0; run < 3; ++run) {
      // Each run ends in a space, and `xml:space="preserve"` marks that space as content. The
      // expected text counts on it.
      body += run == 1 ? "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" : "<w:r><w:t xml:space=\"preserve\">";
      // The ampersand is escaped here and plain in `text` below, so the reader has to decode an
      // entity in every run.
      body += sentence + "&amp; more " + std::to_string(paragraph) + ". ";
      body += "</w:t></w:r>";
      text += sentence + "& more " + std::to_string(paragraph) + ". ";
    }
    body += "</w:p>";
    // The blank line follows the last paragraph too, so the reader's output must end the same way
    // to compare equal.
    text += "\n\n";
  }
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  quorvel::docx::DocxPackage package;
  package.parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
       "PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document xmlns:w=\"" + w + "\"><w:body>" + body +
           "</w:body></w:document>"},
      {"word/_rels/document.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>"},
  };
  auto bytes = quorvel::docx::write_package(package);
  if (!bytes) quorvel::core::fatal("generated package does not write");
  return {std::move(*bytes), std::move(text)};
}

const GeneratedDocx& one_megabyte() {
  // Built on the first call and then shared by both benchmarks, which fetch it before their timed
  // loops. Callers must not change it, hence the const reference.
  static const GeneratedDocx docx = generate_docx(1 << 20);
  return docx;
}

void BM_ReadDocxText(benchmark::State& state) {
  const GeneratedDocx& docx = one_megabyte();
  for (auto _ : state) {
    auto text = quorvel::docx::read_docx_text(docx.bytes);
    // The comparison runs inside the timed loop, so its cost is part of the result. A failed read
    // is caught first, before `*text` is touched.
    if (!text || *text != docx.text) quorvel::core::fatal("generated package reads wrong");
    benchmark::DoNotOptimize(text->data());
  }
  // The throughput counts bytes of extracted text, not bytes of the package.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * docx.text.size()));
}
BENCHMARK(BM_ReadDocxText)->Unit(benchmark::kMillisecond);

// The first `wanted` occurrences of "hereby ": every other one deleted, the rest commented.
std::vector<Finding> findings_for(const std::string& text, std::size_t wanted) {
  std::vector<Finding> findings;
  for (std::size_t at = text.find("hereby "); at != std::string::npos && findings.size() < wanted;
       at = text.find("hereby ", at + 1)) {
    // The seven bytes are the six letters and the space after them, so deleting the range turns
    // "shall hereby pay" into "shall pay" with one space left.
    Finding finding{.span = {at, at + 7}, .message = "Drop \"hereby\"."};
    // The size is read before the push: finding 0 gets a fix, finding 1 none, and so on. Of 3,000
    // findings, 1,500 are deletions.
    if (findings.size() % 2 == 0) {
      finding.fix = quorvel::core::Fix{.edits = {{.range = {at, at + 7}, .replacement = ""}}};
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

void BM_ApplyDocxRevisions(benchmark::State& state) {
  const GeneratedDocx& docx = one_megabyte();
  const std::vector<Finding> findings = findings_for(docx.text, static_cast<std::size_t>(state.range(0)));
  const auto options = quorvel::docx::default_revision_options();
  for (auto _ : state) {
    auto report = quorvel::docx::apply_docx_revisions(docx.bytes, findings, options);
    // Every finding must come back either as a tracked change or as a comment without a fix, here
    // 1,500 + 1,500 = 3,000. A finding dropped or counted twice stops the run.
    if (!report || report->tracked_changes + report->unfixed_comments != findings.size()) {
      quorvel::core::fatal("generated package revises wrong");
    }
    benchmark::DoNotOptimize(report->docx.data());
  }
  // The actual number of findings, which would be lower than the argument if the text had too few
  // matches.
  state.counters["findings"] = static_cast<double>(findings.size());
}
BENCHMARK(BM_ApplyDocxRevisions)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
