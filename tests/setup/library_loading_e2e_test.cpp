// libcurl, libarchive, libzip and libcrypto are opened by the commands that
// use them, never at start: the loader's own trace (LD_DEBUG=files) shows
// which libraries a run maps, and a folder on LD_LIBRARY_PATH holding broken
// copies shows what a failed load does.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <atomic>

#include "core/sha256.h"
#include "setup/release.h"
#include "setup/support/release_fixture.h"
#include "setup/support/update_e2e.h"

namespace quorvel::setup::testing {
namespace {

namespace fs = std::filesystem;

const std::string kAsset = release_asset_name(kBuildTarget);

constexpr const char* kDocumentXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
    R"(<w:p><w:r><w:t>Pursuant to the agreement, the fee is due.</w:t></w:r></w:p></w:body></w:document>)";

class LibraryLoading : public UpdateEndToEnd {
 protected:
  void SetUp() override {
    UpdateEndToEnd::SetUp();
    write_file(work() / "memo.txt", "Pursuant to the agreement, the fee is due.\n");
    write_file(work() / "memo.docx", make_archive(ArchiveFormat::Zip, {{.name = "word/document.xml",
                                                                        .content = kDocumentXml,
                                                                        .mode = 0644}}));
    const std::string archive =
        make_archive(ArchiveFormat::TarGz, {{.name = "dist/quorvel", .content = "#!/bin/sh\necho new\n"}});
    server().put("/dl/latest/VERSION", "0.9.0\n");
    server().put("/dl/releases/v0.9.0/" + kAsset, archive);
    server().put("/dl/releases/v0.9.0/SHA256SUMS", core::sha256_hex(archive).value() + "  " + kAsset + "\n");
    server().start();
    // An OpenAI-compatible judge that finds nothing.
    judge_.http.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& response) {
      ++judge_asked_;
      response.set_content(R"({"choices":[{"message":{"role":"assistant","content":"[]"}}]})", "application/json");
    });
    judge_.start();
  }

  std::vector<std::string> judged_lint() const {
    return {"--judge=openai:" + judge_.url("/v1") + "#m", "--format", "json", "memo.txt"};
  }

  // A folder for LD_LIBRARY_PATH holding a broken `soname`: a real shared
  // library without its functions (a copy of zlib), or a text file.
  fs::path broken_library(const char* soname, bool elf) const;

  std::atomic<int> judge_asked_ = 0;
  quorvel::testing::LoopbackServer judge_;
};

// The file of a shared library this process has loaded (or loads now).
fs::path library_file(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {};
  link_map* map = nullptr;
  const bool found = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr;
  fs::path file = found ? fs::path(map->l_name) : fs::path();
  dlclose(handle);
  return file;
}

fs::path LibraryLoading::broken_library(const char* soname, bool elf) const {
  const fs::path broken = root_ / "broken";
  fs::remove_all(broken);
  fs::create_directories(broken);
  if (elf) {
    const fs::path zlib = library_file("libz.so.1");
    EXPECT_FALSE(zlib.empty());
    fs::copy_file(zlib, broken / soname);
  } else {
    write_file(broken / soname, "not a library\n");
  }
  return broken;
}

// A lint of plain text maps none of them: linking one of them into the binary
// again (libcrypto, or libzip, which maps libcrypto) fails the first row.
TEST_F(LibraryLoading, OnlyTheCommandsThatNeedThemMapTheirLibraries) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool curl;
    bool archive;
    bool zip;
    bool crypto;  // libzip and libcurl's TLS map it too
  };
  // In this order: the last one replaces the executable.
  const Case cases[] = {
      {"a lint", {"--no-ai", "--format", "json", "memo.txt"}, false, false, false, false},
      {"a lint of a Word document", {"--no-ai", "--format", "json", "memo.docx"}, false, false, true, true},
      {"a judged lint", judged_lint(), true, false, false, true},
      {"an update check", {"self-update", "--check"}, true, false, false, true},
      {"a self-update", {"self-update"}, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.args, {{"LD_DEBUG", "files"}});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.err;
    // The trace is there at all: every run maps the C library.
    EXPECT_NE(result.err.find("libc.so.6"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("libcurl") != std::string::npos, c.curl) << result.err;
    EXPECT_EQ(result.err.find("libarchive") != std::string::npos, c.archive) << result.err;
    EXPECT_EQ(result.err.find("libzip") != std::string::npos, c.zip) << result.err;
    EXPECT_EQ(result.err.find("libcrypto.so") != std::string::npos, c.crypto) << result.err;
  }
  EXPECT_EQ(judge_asked_, 1) << "the judged lint reached its judge";
}

TEST_F(LibraryLoading, AFailedLoadIsAnErrorThatKeepsTheExecutable) {
  struct Case {
    const char* name;
    const char* soname;
    bool elf;
    std::vector<std::string> args;
    std::string err;  // what the message starts with
    std::string why;  // and what it goes on to say
  };
  const Case cases[] = {
      {"libcurl that is no library", "libcurl.so.4", false, {"self-update", "--check"},
       "quorvel: could not resolve the latest version: failed to load libcurl.so.4: ", "file too short"},
      {"libcurl without its functions", "libcurl.so.4", true, {"self-update", "--check"},
       "quorvel: could not resolve the latest version: failed to load libcurl.so.4: ",
       "undefined symbol: curl_global_init"},
      {"libarchive without its functions", "libarchive.so.13", true, {"self-update"},
       "quorvel: failed to load libarchive.so.13: ", "undefined symbol: archive_read_new"},
      {"libzip without its functions", "libzip.so.4", true, {"--no-ai", "memo.docx"},
       "quorvel: failed to read memo.docx: i/o error: failed to load libzip.so.4: ", "undefined symbol: zip_close"},
  };
  const std::string original = read_file(executable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.args, {{"LD_LIBRARY_PATH", broken_library(c.soname, c.elf).string()}});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    EXPECT_EQ(read_file(executable()), original);
  }
}

constexpr const char* kPaddingRule = R"(---
id: padding
engine: inferential
scope: text
severity: warning
description: "Flags padding."
granularity: sentence
---

Flag a sentence that is padding with no content.

## Flag examples

- This is boilerplate text.
- Some boilerplate here.
- Generic filler sentence.

## Pass examples

- The fee is due on 1 May.
- The lease ends in June.
- Rent rises by two percent.
)";

// Without the digests that key its answers the judge is never asked: a judged
// lint says why and is the local lint, report and exit status alike, and
// `rules test` skips the judged examples with the reason.
TEST_F(LibraryLoading, WithoutLibcryptoTheJudgeIsNeverAskedAndTheRunSaysWhy) {
  const RunResult local = run({"--no-ai", "--format", "json", "memo.txt"});
  ASSERT_TRUE(local.exit_code == 0 || local.exit_code == 1) << local.err;
  struct Case {
    const char* name;
    bool elf;
    std::string why;
  };
  const Case cases[] = {
      {"libcrypto that is no library", false, "file too short"},
      {"libcrypto without its functions", true, "undefined symbol: EVP_MD_CTX_new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path broken = broken_library("libcrypto.so.3", c.elf);
    const RunResult result = run(judged_lint(), {{"LD_LIBRARY_PATH", broken.string()}});
    EXPECT_EQ(result.exit_code, local.exit_code) << result.err;
    EXPECT_EQ(result.out, local.out);
    EXPECT_TRUE(result.err.starts_with("quorvel: warning: judge unavailable (failed to load libcrypto.so.3: "))
        << result.err;
    EXPECT_NE(result.err.find(c.why + "); running tiers 1-2 only\n"), std::string::npos) << result.err;
  }

  write_file(work() / "padding.md", kPaddingRule);
  const fs::path broken = broken_library("libcrypto.so.3", true);
  const RunResult rules = run({"rules", "test", "padding.md", "--judge=openai:" + judge_.url("/v1") + "#m"},
                              {{"LD_LIBRARY_PATH", broken.string()}});
  EXPECT_EQ(rules.exit_code, 0) << rules.err;
  EXPECT_NE(rules.out.find("  skip flag[0] (judge unavailable (failed to load libcrypto.so.3: "), std::string::npos)
      << rules.out;
  EXPECT_TRUE(rules.out.ends_with("\nrules test: 0 passed, 0 failed, 6 skipped\n")) << rules.out;

  EXPECT_EQ(judge_asked_, 0);
  EXPECT_FALSE(fs::exists(root_ / "cache" / "quorvel" / "judge"));
}

}  // namespace
}  // namespace quorvel::setup::testing
