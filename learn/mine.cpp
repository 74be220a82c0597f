/*
 * Takes a loaded corpus through two passes that propose rules, a gate that judges them, and the
 * writing of the package. Candidates gather in one vector, the statistical ones first, and only
 * those the gate keeps are written. The first failure, including a report line that cannot be
 * written, stops the run; the output folder is passed on for writing only in the last step.
 */
#include "learn/mine.h"

#include <utility>

#include <fmt/format.h>

#include "learn/agent.h"
#include "learn/corpus_stats.h"
#include "learn/gate.h"
#include "learn/generated_rule.h"
#include "learn/package_writer.h"
#include "learn/pass_one.h"

namespace quorvel::learn {

namespace {

core::Status<> write_lines(ReportOut& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (auto written = out.line(line); !written) return written;
  }
  return core::Ok{};
}

}  // namespace

core::Outcome mine_rules(const std::vector<CorpusFile>& corpus, std::string_view source_label,
                         const std::filesystem::path& out_dir, judge::ChatBackend& backend, std::string_view model_id,
                         ReportOut& out) {
  const CorpusStats stats = count_corpus(corpus);
  if (auto written = write_lines(out, pass_one_report(stats)); !written) return core::fail(written.error());
  std::vector<RuleCandidate> candidates = pass_one_candidates(corpus, stats);
  // Counted now because the accepted agent rules are appended to the same vector below.
  const std::size_t statistical = candidates.size();

  auto agent = run_agent_pass(corpus, stats, candidates, backend, model_id, out);
  if (!agent) return core::fail(agent.error());
  for (RuleCandidate& accepted : agent->accepted) candidates.push_back(std::move(accepted));

  if (auto written = out.line(fmt::format("Candidates: {} ({} statistical, {} agent)", statistical + agent->taken,
                                          statistical, agent->taken));
      !written) {
    return core::fail(written.error());
  }
  // The same name goes to the gate and into the manifest, so rules are judged under the package
  // they will be written to.
  const std::string package_name = learn_package_name(out_dir);
  auto gate = run_gate(candidates, corpus, package_name);
  if (!gate) return core::fail(gate.error());
  if (auto written = write_lines(out, gate_report(*gate, package_name, agent->rejected)); !written) {
    return core::fail(written.error());
  }
  return finish_learn_package(out_dir, package_name, source_label, gate->kept, out);
}

}  // namespace quorvel::learn
