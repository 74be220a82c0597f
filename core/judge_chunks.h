// Planning the judge requests of one lint: the prose of the text grouped into
// sections of at most kMaxSectionChars characters, each judged once against
// every rule judged by section, plus one request with the whole text for the
// rules judged on the document. Each chunk carries its prompt and the digest
// that keys the answer cache, so an unchanged section judged against
// unchanged rules is never sent twice.
//
//   auto chunks = plan_judge_chunks(text, model, judge_spec_refs(specs));
//   if (!chunks) return fail(chunks.error());  // no digest: libcrypto could not be loaded
//   judge.judge_chunk((*chunks)[0]);  // its prompt ends with the answer contract
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/judge.h"
#include "core/judge_rubric.h"
#include "core/result.h"
#include "core/types.h"

namespace quorvel::core {

// A run of prose blocks joins into one section up to this many characters.
inline constexpr std::uint64_t kMaxSectionChars = 1200;

// Ends the digest input; changing how prompts or digests are formed means
// changing it, so that cached answers to the old form are not reused.
inline constexpr std::string_view kJudgeDigestVersion = "2";

// The section chunks in text order, then at most one document chunk. Runs of
// paragraph and list-item blocks separated only by white space form the
// sections; any other block ends a run, and a block is never split. Fails
// only when no digest can be computed (sha256_hex's error).
Result<std::vector<JudgeChunk>, std::string> plan_judge_chunks(std::string_view text, const TextModel& model,
                                                               const JudgeSpecRefs& specs);

// The chunk of text[start, end) (`section` is that text) judged against
// `specs`. Fails as plan_judge_chunks does.
Result<JudgeChunk, std::string> build_judge_prompt(std::uint64_t start, std::uint64_t end, std::string_view section,
                                                   const JudgeSpecRefs& specs);

// The specs as one compact JSON array of objects, keys "rule", "severity",
// "granularity", "rubric", "flag_examples", "pass_examples". It goes into the
// digest only, never to the model.
std::string rubric_fragments_json(const JudgeSpecRefs& specs);

}  // namespace quorvel::core
