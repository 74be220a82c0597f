// The on-disk cache of judge answers: one small JSON file per cache key in the
// folder of judge_cache_dir, so a document linted twice is judged once. Every
// failure is a miss or a dropped write; the cache never stops a lint.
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

namespace quorvel::judge {

class DiskJudgeCache final : public core::JudgeCache {
 public:
  // The folder is created by the first put, not here.
  explicit DiskJudgeCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The answer stored under `key`, or none when the file is missing, unreadable
  // or not an array of complete finding objects.
  std::optional<core::JudgeAnswer> get(std::string_view key) override;

  // Writes the answer to a temporary file in the folder and renames it over the
  // key's file, so a reader never sees half an answer.
  void put(std::string_view key, const core::JudgeAnswer& answer) override;

  // The key's file: the SHA-256 of the key in lower-case hex, then ".json".
  std::filesystem::path entry_path(std::string_view key) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// The compact JSON array put writes: keys "rule", "quote", "explanation",
// "confidence" (null when not finite) and "suggested_rewrite" (null when
// absent), in that order. None when a text is not valid UTF-8.
std::optional<std::string> answer_to_json(const core::JudgeAnswer& answer);

// The reverse of answer_to_json; none unless every element has all five keys
// with the right types.
std::optional<core::JudgeAnswer> answer_from_json(std::string_view json);

}  // namespace quorvel::judge
