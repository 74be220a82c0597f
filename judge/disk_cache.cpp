#include "judge/disk_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "core/fatal.h"

namespace quorvel::judge {

namespace {

namespace fs = std::filesystem;

// Confidences are 32-bit, so numbers are kept as float: the file then holds
// "0.9" rather than the double nearest to the float 0.9.
using CacheJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                       std::uint64_t, float>;

std::optional<core::JudgeFinding> finding_from_json(const CacheJson& item) {
  if (!item.is_object()) return std::nullopt;
  for (const char* key : {"rule", "quote", "explanation", "confidence", "suggested_rewrite"}) {
    if (!item.contains(key)) return std::nullopt;
  }
  const CacheJson& rewrite = item["suggested_rewrite"];
  if (!item["rule"].is_string() || !item["quote"].is_string() || !item["explanation"].is_string() ||
      !item["confidence"].is_number() || !(rewrite.is_null() || rewrite.is_string())) {
    return std::nullopt;
  }
  core::JudgeFinding finding;
  finding.rule = item["rule"].get<std::string>();
  finding.quote = item["quote"].get<std::string>();
  finding.explanation = item["explanation"].get<std::string>();
  finding.confidence = item["confidence"].get<float>();
  if (rewrite.is_string()) finding.suggested_rewrite = rewrite.get<std::string>();
  return finding;
}

// Writes `text` to a fresh file beside the target and renames it into place.
void replace_file(const fs::path& target, const std::string& text) {
  std::string pattern = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  std::error_code ignored;
  if (written != text.size() || !closed) {
    fs::remove(pattern, ignored);
    return;
  }
  fs::rename(pattern, target, ignored);
  if (ignored) fs::remove(pattern, ignored);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    core::fatal("SHA-256 is not available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

std::optional<std::string> answer_to_json(const core::JudgeAnswer& answer) {
  CacheJson array = CacheJson::array();
  for (const core::JudgeFinding& finding : answer) {
    CacheJson item = CacheJson::object();
    item["rule"] = finding.rule;
    item["quote"] = finding.quote;
    item["explanation"] = finding.explanation;
    item["confidence"] = std::isfinite(finding.confidence) ? CacheJson(finding.confidence) : CacheJson(nullptr);
    item["suggested_rewrite"] =
        finding.suggested_rewrite ? CacheJson(*finding.suggested_rewrite) : CacheJson(nullptr);
    array.push_back(std::move(item));
  }
  try {
    return array.dump();
  } catch (const CacheJson::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

std::optional<core::JudgeAnswer> answer_from_json(std::string_view json) {
  const CacheJson parsed = CacheJson::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  core::JudgeAnswer answer;
  answer.reserve(parsed.size());
  for (const CacheJson& item : parsed) {
    auto finding = finding_from_json(item);
    if (!finding) return std::nullopt;
    answer.push_back(std::move(*finding));
  }
  return answer;
}

fs::path DiskJudgeCache::entry_path(std::string_view key) const { return folder_ / (sha256_hex(key) + ".json"); }

std::optional<core::JudgeAnswer> DiskJudgeCache::get(std::string_view key) {
  std::ifstream file(entry_path(key), std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return answer_from_json(text);
}

void DiskJudgeCache::put(std::string_view key, const core::JudgeAnswer& answer) {
  const std::optional<std::string> json = answer_to_json(answer);
  if (!json) return;
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
  if (ignored) return;
  replace_file(entry_path(key), *json);
}

}  // namespace quorvel::judge
