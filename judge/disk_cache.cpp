/*
 * Stores judge answers as JSON files named by a hash of the key and reads them back under strict
 * checks. put serialises the answer, makes the folder if needed and replaces the file; get derives
 * the same path through entry_path, reads the file under a size cap and parses it.
 * write_judge_finding_json fixes the member names that finding_from_json looks for, so a change to
 * one needs the same change in the other.
 */
#include "judge/disk_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_string.h"
#include "core/sha256.h"
#include "core/unicode.h"
#include "judge/internal/json_array.h"
#include "judge/judge_reply.h"

namespace quorvel::judge {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// An entry holds a few findings; anything far larger is not one of ours.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{16} << 20;

std::optional<core::JudgeFinding> finding_from_json(const Json& item) {
  // An array is judged by its length, anything else must be an object: five elements go on, four
  // elements or a bare string end here.
  if (item.is_array() ? item.size() != 5 : !item.is_object()) return std::nullopt;
  using internal::member_or_element;
  const Json* rule = member_or_element(item, "rule", 0);
  const Json* quote = member_or_element(item, "quote", 1);
  const Json* explanation = member_or_element(item, "explanation", 2);
  const Json* confidence = member_or_element(item, "confidence", 3);
  const Json* rewrite = member_or_element(item, "suggested_rewrite", 4);
  // Each pointer is tested for null before it is read. A null confidence, which append_confidence
  // writes for a value that is not finite, is no number and is turned down here.
  if (rule == nullptr || !rule->is_string() || quote == nullptr || !quote->is_string() || explanation == nullptr ||
      !explanation->is_string() || confidence == nullptr || !confidence->is_number()) {
    return std::nullopt;
  }
  if (rewrite != nullptr && !rewrite->is_null() && !rewrite->is_string()) return std::nullopt;
  core::JudgeFinding finding{.rule = rule->get<std::string>(),
                             .quote = quote->get<std::string>(),
                             .explanation = explanation->get<std::string>(),
                             .confidence = to_float(confidence->get<double>())};
  if (rewrite != nullptr && rewrite->is_string()) finding.suggested_rewrite = rewrite->get<std::string>();
  return finding;
}

void append_confidence(std::string& out, float confidence) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(confidence)) {
    out += "null";
    return;
  }
  const std::string number = fmt::format("{}", confidence);
  out += number;
  // A whole number such as 1 is formatted as "1" and becomes "1.0"; "0.25" and "1e-07" already
  // show that they are floats and stay as they are.
  if (number.find_first_of(".e") == std::string::npos) out += ".0";
}

// Creates the missing folders of `folder`, each private to the user; folders
// already there are left as they are.
bool create_private_folders(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return true;
  const fs::path parent = folder.parent_path();
  // Parents come first because mkdir makes a single level. The test against `folder` itself ends
  // the recursion at a root, whose parent is the root again.
  if (!parent.empty() && parent != folder && !create_private_folders(parent)) return false;
  // Another process may create the folder between the check above and this call, so EEXIST counts
  // as success if a directory is there now.
  return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && fs::is_directory(folder, error));
}

}  // namespace

void write_judge_finding_json(std::string& out, const core::JudgeFinding& finding) {
  out += "{\"rule\":";
  core::append_json_string(out, finding.rule);
  out += ",\"quote\":";
  core::append_json_string(out, finding.quote);
  out += ",\"explanation\":";
  core::append_json_string(out, finding.explanation);
  out += ",\"confidence\":";
  append_confidence(out, finding.confidence);
  out += ",\"suggested_rewrite\":";
  if (finding.suggested_rewrite) {
    core::append_json_string(out, *finding.suggested_rewrite);
  } else {
    out += "null";
  }
  out += '}';
}

std::optional<std::string> answer_to_json(const core::JudgeAnswer& answer) {
  std::string out = "[";
  for (const core::JudgeFinding& finding : answer) {
    for (const std::string* text : {&finding.rule, &finding.quote, &finding.explanation}) {
      // One bad text gives up the whole answer. Leaving out just that finding would store a
      // shorter answer that later reads as complete.
      if (!core::is_valid_utf8(*text)) return std::nullopt;
    }
    if (finding.suggested_rewrite && !core::is_valid_utf8(*finding.suggested_rewrite)) return std::nullopt;
    // Anything beyond the opening bracket means a finding is already there; an answer without
    // findings becomes "[]".
    if (out.size() > 1) out += ',';
    write_judge_finding_json(out, finding);
  }
  out += ']';
  return out;
}

std::optional<core::JudgeAnswer> answer_from_json(std::string_view json) {
  const auto parsed = internal::parse_record_array(json);
  if (!parsed) return std::nullopt;
  core::JudgeAnswer answer;
  answer.reserve(parsed->size());
  for (const Json& item : *parsed) {
    auto finding = finding_from_json(item);
    // One unreadable finding rejects the whole entry, since the remaining ones would pass for the
    // full answer.
    if (!finding) return std::nullopt;
    answer.push_back(std::move(*finding));
  }
  return answer;
}

core::Result<fs::path, std::string> DiskJudgeCache::entry_path(std::string_view key) const {
  // Hashing gives a file name of fixed length without separators, whatever characters the key
  // holds.
  auto digest = core::sha256_hex(key);
  if (!digest) return core::fail(std::move(digest).error());
  return folder_ / (*digest + ".json");
}

std::optional<core::JudgeAnswer> DiskJudgeCache::get(std::string_view key) {
  const auto path = entry_path(key);
  if (!path) return std::nullopt;
  // The cap is 16 shifted left by 20, or 16,777,216 bytes.
  auto text = core::read_file(*path, {.max_bytes = kMaxEntryBytes, .regular_only = true});
  if (!text) return std::nullopt;
  return answer_from_json(*text);
}

void DiskJudgeCache::put(std::string_view key, const core::JudgeAnswer& answer) {
  const std::optional<std::string> json = answer_to_json(answer);
  const auto path = entry_path(key);
  // The folder is made last, so an answer that cannot be stored leaves no new folder behind.
  if (!json || !path || !create_private_folders(folder_)) return;
  [[maybe_unused]] auto ignored = core::replace_file(*path, *json, {.mode = 0600});
}

}  // namespace quorvel::judge
