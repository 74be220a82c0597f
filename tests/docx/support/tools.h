// Running the tools that check Word files from outside: python-docx, xmllint
// and LibreOffice, each in a scratch folder with its own HOME and a bare
// environment, so nothing of the user's profile or settings takes part.
//
//   ScratchDir dir;
//   make_memo(dir.path() / "memo.docx");
//   ToolResult lint = run_tool({"xmllint", "--noout", file}, dir.path());
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::docx::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs argv in `folder` with HOME = folder and PATH = /usr/bin:/bin.
ToolResult run_tool(const std::vector<std::string>& argv, const std::filesystem::path& folder);

// Debian's interpreter in isolated mode, so neither the working folder nor a
// user's site folder can shadow the docx module.
inline const char* const kPython = "/usr/bin/python3";

// The python-docx memo of tests/docx/data/make_memo.py, or plain paragraphs.
void make_memo(const std::filesystem::path& out, const std::vector<std::string>& paragraphs = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quorvel::docx::testing
