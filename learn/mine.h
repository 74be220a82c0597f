// The mining engine of `quorvel learn`: the statistics pass, the agent pass,
// the self-consistency gate and the package of the survivors, reporting each
// step on `out`.
//
//   StreamReport out(stdout);
//   return mine_rules(corpus, "~/writing", ".quorvel/rules/personal", *backend, model_id, out);
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "judge/chat_backend.h"
#include "learn/corpus.h"
#include "learn/report_out.h"

namespace quorvel::learn {

// Exit code 0, or the message of what stopped the run (a line that could not
// be written, candidates that do not load together, a file of the package).
core::Outcome mine_rules(const std::vector<CorpusFile>& corpus, std::string_view source_label,
                         const std::filesystem::path& out_dir, judge::ChatBackend& backend, std::string_view model_id,
                         ReportOut& out);

}  // namespace quorvel::learn
