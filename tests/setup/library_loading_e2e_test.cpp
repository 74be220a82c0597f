// libcurl and libarchive are opened by the commands that use them, never at
// start: the loader's own trace (LD_DEBUG=files) shows which libraries a run
// maps, and a folder on LD_LIBRARY_PATH holding broken copies shows what a
// failed load does.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "setup/release.h"
#include "setup/support/release_fixture.h"
#include "setup/support/update_e2e.h"

namespace quorvel::setup::testing {
namespace {

namespace fs = std::filesystem;

const std::string kAsset = release_asset_name(kBuildTarget);

class LibraryLoading : public UpdateEndToEnd {
 protected:
  void SetUp() override {
    UpdateEndToEnd::SetUp();
    write_file(work() / "memo.txt", "Pursuant to the agreement, the fee is due.\n");
    const std::string archive =
        make_archive(ArchiveFormat::TarGz, {{.name = "dist/quorvel", .content = "#!/bin/sh\necho new\n"}});
    server().put("/dl/latest/VERSION", "0.9.0\n");
    server().put("/dl/releases/v0.9.0/" + kAsset, archive);
    server().put("/dl/releases/v0.9.0/SHA256SUMS", core::sha256_hex(archive) + "  " + kAsset + "\n");
    server().start();
  }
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

TEST_F(LibraryLoading, OnlyTheCommandsThatNeedThemMapLibcurlAndLibarchive) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool curl;
    bool archive;
  };
  // In this order: the last one replaces the executable.
  const Case cases[] = {
      {"a lint", {"--no-ai", "--format", "json", "memo.txt"}, false, false},
      {"an update check", {"self-update", "--check"}, true, false},
      {"a self-update", {"self-update"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.args, {{"LD_DEBUG", "files"}});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.err;
    // The trace is there at all: every run maps the C library.
    EXPECT_NE(result.err.find("libc.so.6"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("libcurl") != std::string::npos, c.curl) << result.err;
    EXPECT_EQ(result.err.find("libarchive") != std::string::npos, c.archive) << result.err;
  }
}

TEST_F(LibraryLoading, AFailedLoadIsAnErrorThatKeepsTheExecutable) {
  const fs::path zlib = library_file("libz.so.1");
  ASSERT_FALSE(zlib.empty());
  struct Case {
    const char* name;
    const char* soname;
    bool elf;  // a real shared library without the functions, or a text file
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
  };
  const std::string original = read_file(executable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path broken = root_ / "broken";
    fs::remove_all(broken);
    fs::create_directories(broken);
    if (c.elf) {
      fs::copy_file(zlib, broken / c.soname);
    } else {
      write_file(broken / c.soname, "not a library\n");
    }
    const RunResult result = run(c.args, {{"LD_LIBRARY_PATH", broken.string()}});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    EXPECT_EQ(read_file(executable()), original);
  }
}

}  // namespace
}  // namespace quorvel::setup::testing
