/*
 * Gives each test a known environment and an empty folder, then puts the process back as it was.
 * SetUp saves and unsets the matching variables before it creates the folder; later changes go
 * through set_env and unset_env, which record the earlier value in the same map that TearDown
 * replays. The environment belongs to the whole process, so a variable changed by a direct setenv
 * call is restored only if it was already recorded.
 */
#include "config/support/sandbox.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

// Declared at global scope, because inside the namespace it would name a different variable.
extern char** environ;

namespace quorvel::config::testing {
namespace {

namespace fs = std::filesystem;

// Listed names must match in full, so HOMEDRIVE stays, while any name that starts with one of the
// two prefixes is taken.
bool is_isolated(std::string_view name) {
  static constexpr std::string_view kNames[] = {"HOME",
                                                "USERPROFILE",
                                                "ANTHROPIC_API_KEY",
                                                "OPENAI_API_KEY",
                                                "AZURE_FOUNDRY_ENDPOINT",
                                                "AZURE_FOUNDRY_API_KEY"};
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return name.starts_with("XDG_") || name.starts_with("QUORVEL_");
}

}  // namespace

void Sandbox::SetUp() {
  // Names first: unsetting while walking environ would disturb the walk.
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry reads NAME=value and the value may hold more equals signs, so the name ends at the
    // first one.
    std::string name(text.substr(0, text.find('=')));
    if (is_isolated(name)) names.push_back(name);
  }
  for (const std::string& name : names) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  std::string pattern = (fs::temp_directory_path() / "quorvel-config-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in `pattern`, and `root_` is set only once the
  // folder exists.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
}

void Sandbox::TearDown() {
  // With an error code, a failed removal does not throw, so the variables are still restored.
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

// Whatever a test changes is undone afterwards.
void Sandbox::remember(const std::string& name) {
  // The first value recorded is the one to restore; a later one was set by the test itself.
  if (saved_.contains(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void Sandbox::set_env(const char* name, const std::string& value) {
  remember(name);
  ::setenv(name, value.c_str(), 1);
}

void Sandbox::unset_env(const char* name) {
  remember(name);
  ::unsetenv(name);
}

fs::path Sandbox::write_file(const fs::path& relative, std::string_view text) {
  fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

fs::path Sandbox::make_dir(const fs::path& relative) {
  fs::create_directories(root_ / relative);
  return root_ / relative;
}

std::string Sandbox::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned Sandbox::mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  // Drops the file type bits: 0100600 becomes 0600.
  return static_cast<unsigned>(info.st_mode) & 07777U;
}

}  // namespace quorvel::config::testing
