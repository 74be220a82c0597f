/*
 * Applies an edit plan to the XML of the main document part. scan_runs first reads the whole
 * input, because a comment id may be blocked by a node that comes after a run already listed.
 * rewrite_document_xml then walks the listed runs in document order, copies the source up to each
 * one and lets a short-lived RunWriter append its replacement. The writers share the output
 * string, the result's comment list and the caller's revision counter.
 */
#include "docx/internal/rewriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "docx/internal/run_scan.h"
#include "docx/internal/xml_escape.h"

namespace quorvel::docx {
namespace {

// Writes the pieces of one rebuilt run and everything around them.
class RunWriter {
 public:
  RunWriter(std::string& out, RewriteResult& result, const ScannedRun& run, std::string_view author,
            std::string_view date, RevisionCounters& counters)
      : out_(out),
        result_(result),
        run_(run),
        author_(author),
        escaped_author_(xml_escape_text(author)),
        date_(date),
        counters_(counters) {}

  // Cuts the run's text at the edit boundaries and writes pieces and markers in turn. Replacing
  // 2..4 of "abcdef" with "X" gives the cuts 0, 2, 4, 6: plain "ab", range start, deleted "cd",
  // inserted "X", range end and reference, plain "ef".
  void write(const std::vector<const NodeEdit*>& edits) {
    // Which edits act at each cut point, each list in the edits' sorted order.
    std::map<std::uint64_t, std::vector<const NodeEdit*>> closing, zero_length, opening;
    // Both ends of the text are cuts from the start, so text before the first edit and after the
    // last is written too.
    std::vector<std::uint64_t> cuts{0, run_.text.size()};
    for (const NodeEdit* edit : edits) {
      // A point edit opens and closes at the same cut. Filed under closing and opening, it would
      // be closed before it was opened.
      const bool point = edit->opens_comment && edit->closes_comment && edit->start == edit->end;
      if (point) {
        zero_length[edit->start].push_back(edit);
      } else {
        if (edit->closes_comment) closing[edit->end].push_back(edit);
        if (edit->opens_comment) opening[edit->start].push_back(edit);
      }
      if (edit->opens_comment) cuts.push_back(edit->start);
      if (edit->closes_comment) cuts.push_back(edit->end);
    }
    std::sort(cuts.begin(), cuts.end());
    // Each cut must be visited once; a repeated one would write its markers again.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const std::uint64_t x = cuts[i];
      // Closing comes before opening so that adjacent edits stay apart: a replacement ending here
      // writes its insertion and clears open_replacement_ before one starting here sets it.
      for (const NodeEdit* edit : closing[x]) close_comment(*edit);
      for (const NodeEdit* edit : zero_length[x]) {
        open_comment_range(*edit);
        close_comment(*edit);
      }
      for (const NodeEdit* edit : opening[x]) open_comment_range(*edit);
      if (i + 1 < cuts.size()) write_piece(std::string_view(run_.text).substr(x, cuts[i + 1] - x));
    }
  }

 private:
  void write_piece(std::string_view piece) {
    if (piece.empty()) return;
    if (open_replacement_ == nullptr) {
      out_ += "<w:r>";
      out_ += run_.run_properties;
      write_run_text("w:t", piece);
      out_ += "</w:r>";
    } else {
      // Deleted text goes in w:delText instead of w:t. If another comment's boundary falls inside
      // the replaced range, the deletion is written as several w:del elements, each with its own
      // revision id.
      write_revision("w:del", "w:delText", piece);
    }
  }

  void open_comment_range(const NodeEdit& edit) {
    write_id_marker("w:commentRangeStart", edit.comment_id);
    // One pointer is enough because the planner doesn't let accepted replacements overlap.
    if (edit.replacement) open_replacement_ = &edit;
  }

  void close_comment(const NodeEdit& edit) {
    if (!edit.replacement) {
      ++result_.comments_without_change;
    } else {
      // The insertion follows the deleted pieces and precedes the range end, so the comment covers
      // both. An empty replacement is a pure deletion and writes no w:ins.
      if (!edit.replacement->empty()) write_revision("w:ins", "w:t", *edit.replacement);
      open_replacement_ = nullptr;
    }
    write_id_marker("w:commentRangeEnd", edit.comment_id);
    out_ += "<w:r>";
    out_ += run_.run_properties;
    write_id_marker("w:commentReference", edit.comment_id);
    out_ += "</w:r>";
    result_.comments.push_back({.id = edit.comment_id,
                                .author = std::string(author_),
                                .date = std::string(date_),
                                .comment_text = edit.comment_text});
  }

  void write_revision(std::string_view element, std::string_view text_element, std::string_view text) {
    out_ += fmt::format("<{} w:id=\"{}\" w:author=\"{}\"", element, counters_.next_revision_id++, escaped_author_);
    if (!date_.empty()) out_ += fmt::format(" w:date=\"{}\"", xml_escape_text(date_));
    out_ += "><w:r>";
    out_ += run_.run_properties;
    write_run_text(text_element, text);
    out_ += fmt::format("</w:r></{}>", element);
  }

  void write_run_text(std::string_view element, std::string_view text) {
    // xml:space="preserve" matters because a cut can leave a piece with a leading or trailing
    // space, which could otherwise be lost.
    out_ += fmt::format("<{} xml:space=\"preserve\">{}</{}>", element, xml_escape_text(text), element);
  }

  void write_id_marker(std::string_view element, std::uint64_t id) {
    out_ += fmt::format("<{} w:id=\"{}\"/>", element, id);
  }

  std::string& out_;
  RewriteResult& result_;
  const ScannedRun& run_;
  std::string_view author_;
  // Escaped once for use in attributes; author_ stays raw for the comment records.
  std::string escaped_author_;
  std::string_view date_;
  RevisionCounters& counters_;
  const NodeEdit* open_replacement_ = nullptr;
};

// The returned pointers refer into `edits`, which must outlive them. Sorting is needed because the
// planner lists a node's replacements ahead of its comments, whatever their positions.
std::vector<const NodeEdit*> kept_edits(const std::vector<NodeEdit>& edits, const std::set<std::uint64_t>& blocked) {
  std::vector<const NodeEdit*> kept;
  for (const NodeEdit& edit : edits) {
    if (!blocked.contains(edit.comment_id)) kept.push_back(&edit);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const NodeEdit* a, const NodeEdit* b) {
    if (a->start != b->start) return a->start < b->start;
    if (a->end != b->end) return a->end < b->end;
    return a->comment_id < b->comment_id;
  });
  return kept;
}

}  // namespace

core::Result<RewriteResult, DocxError> rewrite_document_xml(std::string_view xml, const EditPlan& plan,
                                                            std::string_view author, std::string_view date,
                                                            RevisionCounters& counters) {
  auto scan = scan_runs(xml, plan);
  if (!scan) return core::fail(std::move(scan).error());
  RewriteResult result;
  result.unmarked = scan->blocked_ids.size();
  result.xml.reserve(xml.size() + xml.size() / 8);
  std::size_t copied_to = 0;
  for (const ScannedRun& run : scan->runs) {
    // at() finds its key because the scan lists a run only if the plan has an entry for its node.
    const auto kept = kept_edits(plan.node_edits.at(run.node), scan->blocked_ids);
    // copied_to stays where it is, so a skipped run is carried over unchanged with the next
    // stretch of source.
    if (kept.empty()) continue;
    result.xml.append(xml.substr(copied_to, run.begin - copied_to));
    RunWriter(result.xml, result, run, author, date, counters).write(kept);
    copied_to = run.end;
  }
  // With no edited runs, this copies the entire input.
  result.xml.append(xml.substr(copied_to));
  return result;
}

}  // namespace quorvel::docx
