/*
 * Reads the XML once and sorts planned edits into those that can be written and those that can't.
 * Scanner pulls events from XmlReader and uses TextNodeCounter to number text nodes, which ties
 * each run to its entries in the plan. While a run is open, its details gather in run_; at its end
 * tag finish_run either lists it or blocks the edits on its nodes. Blocking works by comment id
 * and may come after a run with the same id was listed, so the two results must be read together
 * once the scan is done.
 */
#include "docx/internal/run_scan.h"

#include "docx/internal/document_text.h"
#include "docx/internal/xml_reader.h"

namespace quorvel::docx {
namespace {

// Local names are compared, so these elements count under any prefix.
bool is_revision_element(std::string_view local_name) {
  return local_name == "ins" || local_name == "del" || local_name == "moveFrom" || local_name == "moveTo";
}

// What is found inside one run while it is read. `depth` counts the elements
// open inside the run, so a text box's nested paragraphs and runs stay inside
// the run that holds them.
struct OpenRun {
  std::size_t begin = 0;
  std::uint64_t first_node = 0;
  bool rebuildable_name = false;  // w:r, not an equation's m:r
  bool inside_revision = false;
  int depth = 0;
  bool in_properties = false;
  bool in_text = false;
  std::size_t properties_begin = 0;
  std::string_view run_properties;
  int direct_texts = 0;
  int other_children = 0;
  bool text_has_children = false;
  std::string text;
};

class Scanner {
 public:
  Scanner(std::string_view xml, const EditPlan& plan) : xml_(xml), plan_(plan), reader_(xml) {}

  core::Result<RunScan, DocxError> run() {
    for (;;) {
      auto event = reader_.next();
      if (!event) return core::fail(DocxError{DocxErrorKind::MalformedDocument, event.error()});
      if (event->kind == XmlEventKind::End) break;
      if (auto ok = take(*event); !ok) return core::fail(std::move(ok).error());
    }
    // Nodes past the last one read exist only in a plan made from other XML.
    for (auto it = plan_.node_edits.lower_bound(counter_.count()); it != plan_.node_edits.end(); ++it) {
      block(it->second);
    }
    return std::move(scan_);
  }

 private:
  core::Status<DocxError> take(const XmlEvent& e) {
    if (!run_) {
      // Only a start tag opens a run; a self-closed one holds no text and is passed over. Runs
      // nested in an open run never get here, since run_ is already set.
      if (e.kind == XmlEventKind::StartTag && e.local_name == "r") {
        run_ = OpenRun{.begin = e.begin,
                       .first_node = counter_.count(),
                       .rebuildable_name = e.name == "w:r",
                       .inside_revision = revision_depth_ > 0};
        return core::Ok{};
      }
      // Tracked only between runs: a run takes its inside_revision from the depth at its start
      // tag. A counter is used because these elements can nest.
      if (e.kind == XmlEventKind::StartTag && is_revision_element(e.local_name)) ++revision_depth_;
      if (e.kind == XmlEventKind::EndTag && is_revision_element(e.local_name)) --revision_depth_;
      // This node lies outside any run, so edits on it can't be written. The count already
      // includes it, hence the minus one.
      if (counter_.completes_node(e)) block_node(counter_.count() - 1);
      return core::Ok{};
    }
    OpenRun& run = *run_;
    // Read before the counter sees the event, since the next call may change its state.
    const bool was_in_text = counter_.in_node();
    // Called for its effect on the count alone; finish_run derives the run's nodes from it.
    counter_.completes_node(e);
    switch (e.kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag: {
        if (run.in_text) run.text_has_children = true;
        if (run.depth == 0) {
          if (e.local_name == "rPr") {
            run.properties_begin = e.begin;
            run.in_properties = e.kind == XmlEventKind::StartTag;
            // A self-closed rPr is complete in this one event; otherwise the view is taken when
            // the matching end tag brings the depth back to 0.
            if (!run.in_properties) run.run_properties = xml_.substr(e.begin, e.end - e.begin);
          } else if (e.local_name == "t") {
            ++run.direct_texts;
            run.in_text = e.kind == XmlEventKind::StartTag;
          } else {
            // A tab or line break, for example, counts here and rules the run out, because the
            // writer puts back only properties and text.
            ++run.other_children;
          }
        }
        if (e.kind == XmlEventKind::StartTag) ++run.depth;
        break;
      }
      case XmlEventKind::EndTag:
        if (run.depth == 0) {
          // finish_run resets run_, so `run` refers to nothing after this call and must not be
          // used.
          finish_run(e.end);
          break;
        }
        --run.depth;
        if (run.depth == 0 && run.in_properties) {
          run.run_properties = xml_.substr(run.properties_begin, e.end - run.properties_begin);
          run.in_properties = false;
        }
        if (run.depth == 0) run.in_text = false;
        break;
      case XmlEventKind::Text:
        // Depth 1 means directly inside the `t` child, not in an element nested within it.
        if (run.in_text && run.depth == 1 && was_in_text) {
          if (auto ok = unescape_xml_text(e.content, run.text); !ok) {
            return core::fail(DocxError{DocxErrorKind::MalformedDocument, reader_.error_at(e.begin, ok.error())});
          }
        }
        break;
      case XmlEventKind::CData:
        // CDATA holds no references, so its content is taken as it stands.
        if (run.in_text && run.depth == 1 && was_in_text) run.text += e.content;
        break;
      default:
        break;
    }
    return core::Ok{};
  }

  void finish_run(std::size_t end) {
    OpenRun run = std::move(*run_);
    run_.reset();
    // If the run began at count 7 and the count is now 8, its single node is number 7. Nodes
    // nested in a text box raise the difference and make the run unfit for rebuilding.
    const std::uint64_t nodes = counter_.count() - run.first_node;
    const bool rebuildable = run.rebuildable_name && !run.inside_revision && nodes == 1 &&
                             run.direct_texts == 1 && run.other_children == 0 && !run.text_has_children;
    if (!rebuildable) {
      for (std::uint64_t node = run.first_node; node < run.first_node + nodes; ++node) block_node(node);
      return;
    }
    const auto edits = plan_.node_edits.find(run.first_node);
    // Runs without planned edits aren't listed, so the rewriter copies them as part of the
    // surrounding source.
    if (edits == plan_.node_edits.end()) return;
    // The writer keeps only edits that fit the run's text; blocking the others
    // here drops the other half of their comment too.
    for (const NodeEdit& edit : edits->second) {
      if (edit.start > edit.end || edit.end > run.text.size()) scan_.blocked_ids.insert(edit.comment_id);
    }
    // The run is listed even if its edits are blocked, now or later in the scan; the rewriter
    // filters them by blocked_ids.
    scan_.runs.push_back({.begin = run.begin,
                          .end = end,
                          .node = run.first_node,
                          .text = std::move(run.text),
                          .run_properties = run.run_properties});
  }

  void block_node(std::uint64_t node) {
    const auto edits = plan_.node_edits.find(node);
    if (edits != plan_.node_edits.end()) block(edits->second);
  }

  void block(const std::vector<NodeEdit>& edits) {
    for (const NodeEdit& edit : edits) scan_.blocked_ids.insert(edit.comment_id);
  }

  // The run_properties views in the finished scan point into this text, so it must outlive the
  // RunScan.
  std::string_view xml_;
  const EditPlan& plan_;
  XmlReader reader_;
  TextNodeCounter counter_;
  int revision_depth_ = 0;
  std::optional<OpenRun> run_;
  RunScan scan_;
};

}  // namespace

core::Result<RunScan, DocxError> scan_runs(std::string_view xml, const EditPlan& plan) {
  return Scanner(xml, plan).run();
}

}  // namespace quorvel::docx
