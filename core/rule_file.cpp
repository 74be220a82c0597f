#include "core/rule_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/rule_text.h"
#include "core/unicode.h"
#include "core/validate.h"
#include "core/yaml_reader.h"

namespace quorvel::core {

namespace {

std::string system_text(int code) { return std::system_category().message(code); }

std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

Result<RuleDef, RuleLoadError> parse_rule_file(std::string_view path, std::string_view text) {
  // Files arrive checked; a text handed over in memory may not be.
  if (!is_valid_utf8(text)) return fail(RuleLoadError::yaml(std::string(path), "file is not valid UTF-8"));
  auto front = split_front_matter(path, text);
  if (!front) return fail(std::move(front).error());
  auto document = read_yaml(front->yaml);
  if (!document) return fail(yaml_error_to_load_error(path, document.error()));
  auto def = read_rule_def(*document);
  if (!def) return fail(yaml_error_to_load_error(path, def.error()));
  merge_body(*def, front->body);
  if (auto status = validate_rule_def(path, *def); !status) return fail(std::move(status).error());
  return std::move(*def);
}

Result<RuleDef, RuleLoadError> load_rule_file(const std::filesystem::path& path) {
  const std::string display = path.string();
  auto text = read_utf8_file(path, display);
  if (!text) return fail(std::move(text).error());
  return parse_rule_file(display, *text);
}

Result<std::string, RuleLoadError> read_utf8_file(const std::filesystem::path& path, const std::string& display) {
  // Opening a folder succeeds on some systems and reads as empty on others;
  // either way it is no rule file.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail(RuleLoadError::io(display, system_text(EISDIR)));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_for_reading(path), &std::fclose);
  if (!file) return fail(RuleLoadError::io(display, system_text(errno)));
  std::string text;
  char buffer[65536];
  while (true) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get()) != 0) return fail(RuleLoadError::io(display, system_text(errno != 0 ? errno : EIO)));
  if (!is_valid_utf8(text)) return fail(RuleLoadError::io(display, "stream did not contain valid UTF-8"));
  return text;
}

}  // namespace quorvel::core
