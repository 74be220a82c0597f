// The on-disk cache of judge answers: one small JSON file per cache key in the
// folder of judge_cache_dir, so a document linted twice is judged once. Every
// failure is a miss or a dropped write; the cache never stops a lint. Entries
// quote the documents judged, so the folders it creates are private (0700)
// and so is every entry (0600).
//
//   DiskJudgeCache cache(*config::judge_cache_dir());
//   if (auto answer = cache.get(key)) use(*answer);
//   cache.put(key, answer);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/judge.h"
#include "core/result.h"

namespace quorvel::judge {

class DiskJudgeCache final : public core::JudgeCache {
 public:
  // The folder is created by the first put, not here.
  explicit DiskJudgeCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The answer stored under `key`, or none when the file is missing, unreadable
  // or not a readable entry (see answer_from_json).
  std::optional<core::JudgeAnswer> get(std::string_view key) override;

  // Writes the answer to a temporary file in the folder and renames it over the
  // key's file, so a reader never sees half an answer.
  void put(std::string_view key, const core::JudgeAnswer& answer) override;

  // The key's file: the SHA-256 of the key in lower-case hex, then ".json".
  // Fails only when no digest can be computed (sha256_hex's error); get and
  // put then miss and drop.
  core::Result<std::filesystem::path, std::string> entry_path(std::string_view key) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Appends one finding as the compact object of an entry: "rule", "quote",
// "explanation", "confidence" (the shortest text that reads back as the same
// float, with ".0" on whole numbers; null when not finite) and
// "suggested_rewrite" (null when absent), in that order. The texts must be
// valid UTF-8.
void write_judge_finding_json(std::string& out, const core::JudgeFinding& finding);

// The compact JSON array put writes, with no line break at the end; none when
// a text is not valid UTF-8.
std::optional<std::string> answer_to_json(const core::JudgeAnswer& answer);

// Reads an entry: one array whose elements are objects with "rule", "quote",
// "explanation" (strings), "confidence" (a number) and optionally
// "suggested_rewrite" (string or null), other members skipped and none given
// twice; or arrays of exactly those five values. None for anything else.
std::optional<core::JudgeAnswer> answer_from_json(std::string_view json);

}  // namespace quorvel::judge
