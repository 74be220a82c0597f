/*
 * Runs the built executable's self-update against a local release server and checks exit code,
 * output, requests made and the files left on disk. Each test puts a VERSION answer, and where
 * needed an archive and its SHA256SUMS, on a server, starts it, then runs a copy of the executable
 * in a temporary folder. Tests with several rows use a new server per row and point base_url_ at
 * it, since that is what the child process receives as its download address. Failure cases also
 * compare the executable with the bytes read before the run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "setup/release.h"
#include "setup/support/release_fixture.h"
#include "setup/support/update_e2e.h"

namespace quorvel::setup::testing {
namespace {

namespace fs = std::filesystem;

// A shell script serves as the new binary, so a test can run the replaced file and recognise it by
// its output.
const std::string kNewBinary = "#!/bin/sh\necho \"new quorvel $*\"\n";
const std::string kAsset = release_asset_name(kBuildTarget);

std::string release_archive(const std::vector<ArchiveEntry>& entries) {
  return make_archive(ArchiveFormat::TarGz, entries);
}

// The entry sits below dist/, so a successful update shows that the binary is also found inside a
// folder of the archive.
std::string good_archive() { return release_archive({{.name = "dist/quorvel", .content = kNewBinary}}); }

// The first line belongs to another target, so the right digest has to be picked by asset name and
// not by position.
std::string sums_for(const std::string& archive) {
  return "0000  quorvel-other-target.tar.gz\n" + core::sha256_hex(archive).value() + "  " + kAsset + "\n";
}

// Directory order is unspecified, so the result suits comparison with a single expected name; a
// longer list would need sorting first.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class SelfUpdate : public UpdateEndToEnd {
 protected:
  // Publishes `version` as the latest, with the release files given.
  void publish(const std::string& version_answer, const std::string& version, const std::string& archive,
               const std::optional<std::string>& sums) {
    // Everything is put in place before start(), because the server's handler reads the stored
    // bodies without taking a lock.
    server().put("/dl/latest/VERSION", version_answer);
    server().put("/dl/releases/v" + version + "/" + kAsset, archive);
    if (sums) server().put("/dl/releases/v" + version + "/SHA256SUMS", *sums);
    server().start();
  }

  // The folder must hold nothing but the executable, so a temporary or backup file left behind by
  // a failed update is caught as well.
  void expect_binary_kept(const std::string& original) {
    EXPECT_EQ(read_file(executable()), original);
    EXPECT_EQ(folder_names(executable().parent_path()), std::vector<std::string>{"quorvel"});
  }
};

TEST_F(SelfUpdate, CheckReportsBothVersions) {
  struct Case {
    const char* answer;
    std::string out;
  };
  const Case cases[] = {
      {"0.9.0\n", "Current: 0.8.0\nLatest:  0.9.0\nAn update is available. Run `quorvel self-update` to upgrade.\n"},
      {"0.8.0", "Current: 0.8.0\nLatest:  0.8.0\nYou are on the latest version.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A server per row starts with an empty request list, so the exact comparison below sees this
    // run alone. It hides nothing of the fixture's own server, which is not started in this test.
    ReleaseServer server;
    server.put("/dl/latest/VERSION", c.answer);
    server.start();
    base_url_ = server.base_url();
    const RunResult result = run({"self-update", "--check"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    // Checking for an update asks for the version and must not touch the release files.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/dl/latest/VERSION"});
  }
}

TEST_F(SelfUpdate, ReplacesTheExecutable) {
  const std::string archive = good_archive();
  // The digest in capitals and the binary-mode mark, as some tools write them.
  std::string digest = core::sha256_hex(archive).value();
  // toupper needs a value in the range of unsigned char, hence the inner cast. Decimal digits pass
  // through unchanged.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish("0.9.0\n", "0.9.0", archive, digest + " *" + kAsset + "\n");
  // The archive entry has the default mode 0755, so finding 0750 after the update proves that the
  // mode came from the replaced file and not from the archive.
  fs::permissions(executable(), fs::perms(0750));

  const RunResult result = run({"self-update"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Updated quorvel 0.8.0 -> 0.9.0\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(executable()), kNewBinary);
  EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0750));
  EXPECT_EQ(folder_names(executable().parent_path()), std::vector<std::string>{"quorvel"});
  // The order matters in this comparison: version first, then the archive, then the checksum list.
  EXPECT_EQ(server().requests(), (std::vector<std::string>{"/dl/latest/VERSION", "/dl/releases/v0.9.0/" + kAsset,
                                                            "/dl/releases/v0.9.0/SHA256SUMS"}));
  // Running the path once more executes the script from the archive, which echoes its arguments.
  const RunResult replaced = run({"hello"});
  EXPECT_EQ(replaced.exit_code, 0);
  EXPECT_EQ(replaced.out, "new quorvel hello\n");
}

TEST_F(SelfUpdate, AlreadyUpToDateDownloadsNothing) {
  server().put("/dl/latest/VERSION", "0.8.0\n");
  server().start();
  const std::string original = read_file(executable());
  const RunResult result = run({"self-update"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "quorvel is already up to date (0.8.0).\n");
  EXPECT_EQ(server().requests(), std::vector<std::string>{"/dl/latest/VERSION"});
  expect_binary_kept(original);
}

// The version is used without its "v" in the release path, from the server or
// from --version; --force installs what is not newer.
TEST_F(SelfUpdate, ChosenVersions) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> args;
    std::string version;  // the release folder expected
    std::string out;
  };
  // In the second row the server's 0.9.0 must lose to the requested v0.7.1, which is fetched from
  // /dl/releases/v0.7.1/. If the "v" were kept, the path would have "vv0.7.1" and the server would
  // answer 404.
  const Case cases[] = {
      {"server answer with v", "v0.9.0\n", {"self-update"}, "0.9.0", "Updated quorvel 0.8.0 -> 0.9.0\n"},
      {"older with --force", "0.9.0", {"self-update", "--version", "v0.7.1", "--force"}, "0.7.1",
       "Updated quorvel 0.8.0 -> 0.7.1\n"},
      {"same with --force", "0.8.0", {"self-update", "--force"}, "0.8.0", "Updated quorvel 0.8.0 -> 0.8.0\n"},
  };
  const std::string archive = good_archive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before left the shell script at this path. Without a fresh copy of the built
    // executable, the next run would start that script instead of the updater.
    fs::copy_file(QUORVEL_BINARY, executable(), fs::copy_options::overwrite_existing);
    ReleaseServer server;
    server.put("/dl/latest/VERSION", c.answer);
    server.put("/dl/releases/v" + c.version + "/" + kAsset, archive);
    server.put("/dl/releases/v" + c.version + "/SHA256SUMS", sums_for(archive));
    server.start();
    base_url_ = server.base_url();
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(read_file(executable()), kNewBinary);
    // Whether VERSION was requested is left open here, as one row names its version itself; every
    // other request must stay inside the chosen release folder.
    for (const std::string& path : server.requests()) {
      if (path != "/dl/latest/VERSION") {
        EXPECT_TRUE(path.starts_with("/dl/releases/v" + c.version + "/")) << path;
      }
    }
  }
}

TEST_F(SelfUpdate, FailuresKeepTheExecutable) {
  const std::string archive = good_archive();
  const std::string wrong = std::string(64, 'a');
  struct Case {
    const char* name;
    std::string version_answer;
    std::string archive;
    std::optional<std::string> sums;
    std::string err;
  };
  const std::string base_message = "quorvel: ";
  const Case cases[] = {
      {"tampered checksum list", "0.9.0", archive, wrong + "  " + kAsset + "\n",
       "checksum mismatch for " + kAsset + " (expected " + wrong + ", got " + core::sha256_hex(archive).value() +
           "); aborting (current binary kept)"},
      {"a digest of the wrong length", "0.9.0", archive,
       core::sha256_hex(archive).value().substr(1) + "  " + kAsset + "\n",
       "checksum mismatch for " + kAsset + " (expected " + core::sha256_hex(archive).value().substr(1) + ", got " +
           core::sha256_hex(archive).value() + "); aborting (current binary kept)"},
      {"an escape sequence as the digest", "0.9.0", archive, "\x1b[2J  " + kAsset + "\n",
       "checksum mismatch for " + kAsset + " (expected \"\\u{1b}[2j\", got " + core::sha256_hex(archive).value() +
           "); aborting (current binary kept)"},
      {"asset not listed", "0.9.0", archive, "0000  quorvel-other.tar.gz\n",
       kAsset + " is not listed in SHA256SUMS; aborting (current binary kept)"},
      {"no checksum list", "0.9.0", archive, std::nullopt,
       "failed to download {base}/releases/v0.9.0/SHA256SUMS: the server answered with status 404"},
      {"only ../quorvel in the archive", "0.9.0", release_archive({{.name = "../quorvel", .content = kNewBinary}}),
       "", "quorvel not found in the release archive"},
      {"only a link named quorvel", "0.9.0",
       release_archive({{.name = "quorvel", .content = "/bin/sh", .kind = EntryKind::Symlink}}), "",
       "quorvel not found in the release archive"},
      {"not an archive", "0.9.0", "<html>not found</html>", "", "failed to read archive: "},
      {"a VERSION answer that is no version", "<html>\n", archive, "",
       "invalid target version \"<html>\": unexpected character '<' in major version"},
      {"an empty VERSION answer", "v\n", archive, "", "could not resolve the latest version (empty response)"},
      {"an endless VERSION answer", std::string(4096, '9'), archive, "",
       "could not resolve the latest version: the reply from {base_origin} is larger than 1024 bytes"},
  };
  // One copy of the original serves all rows, because no row may change the executable.
  const std::string original = read_file(executable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseServer server;
    server.put("/dl/latest/VERSION", c.version_answer);
    server.put("/dl/releases/v0.9.0/" + kAsset, c.archive);
    if (c.sums) {
      // An empty text here means: the right list for this archive.
      server.put("/dl/releases/v0.9.0/SHA256SUMS", c.sums->empty() ? sums_for(c.archive) : *c.sums);
    }
    server.start();
    base_url_ = server.base_url();
    const RunResult result = run({"self-update"});
    EXPECT_EQ(result.exit_code, 2);
    std::string expected = c.err;
    // The counts 6 and 13 are the lengths of the two placeholders. Searching for "{base}" cannot
    // hit "{base_origin}", since the closing brace is part of the search text.
    if (auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, base_url_);
    if (auto at = expected.find("{base_origin}"); at != std::string::npos) {
      expected.replace(at, 13, base_url_.substr(0, base_url_.find("/dl")));
    }
    // Only the start is compared, as the archive row lists just the fixed part of its message and
    // a newline ends the output.
    EXPECT_TRUE(result.err.starts_with("quorvel: " + expected)) << result.err;
    EXPECT_EQ(result.out, "");
    expect_binary_kept(original);
    // Without a usable version there is no release path to build, so the run must end after its
    // first request.
    if (c.err.starts_with("invalid target") || c.err.starts_with("could not resolve")) {
      EXPECT_EQ(server.requests(), std::vector<std::string>{"/dl/latest/VERSION"});
    }
  }
}

TEST_F(SelfUpdate, ReadOnlyFolderNamesThePermissionProblem) {
  // Root is not held back by the folder's mode bits, so the update would succeed and the expected
  // error would not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  const std::string archive = good_archive();
  publish("0.9.0", "0.9.0", archive, sums_for(archive));
  const std::string original = read_file(executable());
  // Write permission on the folder governs creating and renaming files in it. The captured output
  // goes to the parent folder, so run() still works while this one is read-only.
  fs::permissions(executable().parent_path(), fs::perms(0555));
  const RunResult result = run({"self-update"});
  // Restored before the expectations, so the folder is writable again whatever they find.
  fs::permissions(executable().parent_path(), fs::perms(0755));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "quorvel: permission denied replacing " + executable().string() +
                            ": Permission denied\nRe-run with elevated permissions (e.g. sudo), or reinstall "
                            "quorvel. The current binary was not modified.\n");
  expect_binary_kept(original);
}

TEST_F(SelfUpdate, RefusesPlainHttpToOtherHosts) {
  // Names under .invalid are reserved and do not resolve, so the test needs no network. The
  // message must give the refusal as the reason, with the default port 80 written out; the
  // loopback addresses of the other tests use plain http and are accepted.
  base_url_ = "http://releases.example.invalid/dl/";
  const RunResult result = run({"self-update", "--check"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "quorvel: could not resolve the latest version: plain http to http://releases.example.invalid:80 is not "
            "allowed; use https\n");
}

}  // namespace
}  // namespace quorvel::setup::testing
