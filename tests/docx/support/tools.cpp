/*
 * Runs outside programs through the shell and captures what they print and how they exit, with
 * scratch folders and whole-file reading and writing to support that. make_memo goes through
 * run_tool like any other command.
 */
#include "docx/support/tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvel::docx::testing {
namespace {

// Single quotes stop the shell from expanding anything. A quote inside the word closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-docx-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the path can be stored only after the call.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ToolResult run_tool(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  // With exec the tool takes the place of the shell, so the status read below is its own.
  std::string command = "cd " + shell_quote(folder.string()) + " && exec env -i HOME=" + shell_quote(folder.string()) +
                        " PATH=/usr/bin:/bin LANG=C.UTF-8";
  for (const std::string& word : argv) command += " " + shell_quote(word);
  command += " 2>&1 </dev/null";
  ToolResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // A tool ended by a signal has no exit code and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void make_memo(const std::filesystem::path& out, const std::vector<std::string>& paragraphs) {
  std::vector<std::string> argv{kPython, "-I", std::string(QUORVEL_TEST_DATA) + "/make_memo.py", out.string()};
  argv.insert(argv.end(), paragraphs.begin(), paragraphs.end());
  const ToolResult made = run_tool(argv, out.parent_path());
  ASSERT_EQ(made.exit_code, 0) << made.output;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quorvel::docx::testing
