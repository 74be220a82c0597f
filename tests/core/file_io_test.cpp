/*
 * Checks reading and replacing against real files, links, FIFOs and pipes made in the fixture's
 * folder. A read yields either the bytes or an error, and its options set the size cap, the UTF-8
 * check and whether something other than a regular file may be read. A replacement without a mode
 * needs an existing file, follows links and keeps owner and permissions; with a mode it creates
 * the file or replaces the very name at the path. A stamp filled by a read can be handed to a
 * later replacement, which refuses if the file has changed in between.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/support/file_folder.h"

namespace quorvel::core {
namespace {

namespace fs = std::filesystem;

using FileFolder = quorvel::testing::FileFolder;

// Runs a table of reads over one shared set of files. The cap is inclusive: text.txt holds 6
// bytes, so a limit of 6 returns them and a limit of 5 fails.
TEST_F(FileFolder, ReadCases) {
  write("text.txt", "plain\n");
  // The byte 0xE9 opens a three-byte UTF-8 sequence that nothing follows, so the text is invalid
  // UTF-8 yet still readable as bytes.
  write("latin1.txt", "caf\xe9");
  write("big.txt", std::string(70000, 'a'));
  fs::create_directory(folder_ / "sub");
  fs::create_symlink("text.txt", folder_ / "link.txt");
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder_ / "zero");
  // Dropping regular_only does not let everything through: a folder then fails with the system's
  // own read error, and /dev/zero is still refused, since reading it would never reach an end.
  constexpr ReadOptions kDocument{.max_bytes = kMaxDocumentBytes, .regular_only = false};
  struct Case {
    const char* name;
    std::string file;
    // A row that leaves this out gets the defaults, which skip the UTF-8 check, insist on a
    // regular file and allow at least the 70000 bytes of big.txt.
    ReadOptions options;
    std::string text;   // when the read succeeds
    std::string error;  // otherwise
  } cases[] = {
      {.name = "text", .file = "text.txt", .options = {.require_utf8 = true}, .text = "plain\n"},
      {.name = "bytes are not checked unless asked", .file = "latin1.txt", .text = "caf\xe9"},
      {.name = "not UTF-8", .file = "latin1.txt", .options = {.require_utf8 = true},
       .error = "stream did not contain valid UTF-8"},
      {.name = "missing", .file = "gone.txt", .error = "No such file or directory"},
      {.name = "through a file", .file = "text.txt/x", .error = "Not a directory"},
      {.name = "folder refused before reading", .file = "sub", .error = "not a regular file"},
      {.name = "folder read as a document", .file = "sub", .options = kDocument, .error = "Is a directory"},
      {.name = "FIFO refused without blocking", .file = "pipe", .error = "not a regular file"},
      {.name = "a link to a regular file is one", .file = "link.txt", .text = "plain\n"},
      {.name = "a link to an endless device", .file = "zero", .error = "not a regular file"},
      {.name = "a device is no document either", .file = "zero", .options = kDocument,
       .error = "not a regular file"},
      {.name = "a document has its own cap", .file = "big.txt", .options = kDocument,
       .text = std::string(70000, 'a')},
      {.name = "at the cap", .file = "text.txt", .options = {.max_bytes = 6}, .text = "plain\n"},
      {.name = "over the cap", .file = "text.txt", .options = {.max_bytes = 5},
       .error = "larger than the 5 byte limit"},
      {.name = "over the cap past one buffer", .file = "big.txt", .options = {.max_bytes = 65537},
       .error = "larger than the 65537 byte limit"},
      {.name = "larger than one buffer", .file = "big.txt", .text = std::string(70000, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On Linux a FIFO opened with O_RDWR needs no peer, so the test can be its own writer.
    if (c.file == "pipe") {
      // Opening a FIFO for reading waits for a writer; hold one open so that a
      // wrong answer fails the test rather than hanging it.
      const int writer = ::open((folder_ / "pipe").c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      // The result is kept and the writer closed before the assertions, because a failed ASSERT
      // returns from the test at once and would leave the descriptor open.
      auto read = read_file(folder_ / c.file, c.options);
      ::close(writer);
      ASSERT_FALSE(read);
      EXPECT_EQ(to_string(read.error()), c.error);
      continue;
    }
    auto read = read_file(folder_ / c.file, c.options);
    // An empty error marks a row that must succeed. The ASSERT has to come before the dereference,
    // as there is a text only after success.
    if (c.error.empty()) {
      ASSERT_TRUE(read) << to_string(read.error());
      EXPECT_EQ(*read, c.text);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(to_string(read.error()), c.error);
    }
  }
}

// Both a missing name and a path that runs through a file count as not found. A folder and a file
// over its cap exist, so their errors must not.
TEST_F(FileFolder, NotFoundTellsMissingFromRefused) {
  write("text.txt", "x");
  EXPECT_TRUE(is_not_found(read_file(folder_ / "gone").error()));
  EXPECT_TRUE(is_not_found(read_file(folder_ / "text.txt" / "x").error()));
  EXPECT_FALSE(is_not_found(read_file(folder_).error()));
  EXPECT_FALSE(is_not_found(read_file(folder_ / "text.txt", {.max_bytes = 0}).error()));
}

TEST_F(FileFolder, ADocumentMayBeAFifo) {
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  // Opening a FIFO for writing waits until a reader opens it, so the writer needs a thread of its
  // own. Its close gives the reader the end of the stream.
  std::thread writer([&] {
    const int fd = ::open((folder_ / "pipe").c_str(), O_WRONLY);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, "streamed\n", 9);
    ::close(fd);
  });
  auto read = read_file(folder_ / "pipe", {.max_bytes = kMaxDocumentBytes, .regular_only = false});
  // The join comes before the assertion: an ASSERT that returned with the thread still joinable
  // would end the whole process in std::terminate.
  writer.join();
  ASSERT_TRUE(read) << to_string(read.error());
  EXPECT_EQ(*read, "streamed\n");
}

// A pipe has no size to look up beforehand, so the cap has to be applied to the bytes as they
// arrive: 4 are waiting and 3 are allowed.
TEST_F(FileFolder, ReadDescriptorCapsAStream) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Four bytes fit in the pipe's buffer, so this write does not wait for a reader. Closing the
  // write end afterwards lets a reader see the end of the data.
  ASSERT_EQ(::write(pipe_ends[1], "four", 4), 4);
  ::close(pipe_ends[1]);
  auto read = read_descriptor(pipe_ends[0], {.max_bytes = 3});
  ::close(pipe_ends[0]);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), (FileError{.kind = FileError::Kind::TooLarge, .limit = 3}));
}

TEST_F(FileFolder, ReplaceKeepsModeBits) {
  // The modes differ in group, other and execute bits, so a replacement that gave every file one
  // fixed mode would fail on some of them.
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0604)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string file = write("script.txt", "old", mode);
    ASSERT_TRUE(replace_file(file, "new"));
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), mode);
  }
}

TEST_F(FileFolder, ReplaceKeepsOwnerWhenPrivileged) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only a privileged process can hand a file to another owner";
  const std::string file = write("theirs.txt", "old");
  // The owner is changed before the mode is set, because chown may clear the set-ID bits of an
  // executable file.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  // Handing the file to its owner must not strip the set-ID bits it had.
  ASSERT_EQ(::chmod(file.c_str(), 06755), 0);
  ASSERT_TRUE(replace_file(file, "new"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  // The mask drops the file type from st_mode and keeps the set-ID, sticky and permission bits;
  // 06755 is set-user-ID and set-group-ID on top of 0755.
  EXPECT_EQ(after.st_mode & 07777, 06755u);
}

TEST_F(FileFolder, ReplaceFollowsSymlinks) {
  fs::create_directory(folder_ / "real");
  const std::string target = write("real/memo.txt", "old", fs::perms(0640));
  fs::create_symlink("real/memo.txt", folder_ / "link.txt");
  // Without a mode the link is followed: it must stay a link with the same relative text, while
  // the file it names gets the new content and keeps its 0640.
  ASSERT_TRUE(replace_file(folder_ / "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
  EXPECT_EQ(fs::read_symlink(folder_ / "link.txt"), "real/memo.txt");
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.txt", "real"}));
}

TEST_F(FileFolder, ReplaceWithModeCreatesOrReplacesWithExactlyThatMode) {
  // With this umask an ordinary create would turn 0644 into 0600, so the check below passes only
  // if the mode is set regardless of the umask.
  const mode_t old_umask = ::umask(0077);
  const fs::path fresh = folder_ / "fresh.json";
  ASSERT_TRUE(replace_file(fresh, "{}", {.mode = 0644}));
  ::umask(old_umask);
  EXPECT_EQ(read(fresh), "{}");
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644)) << "the umask must not narrow the mode";

  // The requested mode also wins over the one an existing file has: 0666 becomes 0600.
  const std::string secret = write("secret", "old", fs::perms(0666));
  ASSERT_TRUE(replace_file(secret, "new", {.mode = 0600}));
  EXPECT_EQ(read(secret), "new");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));

  // A link at the path is replaced itself, its target left alone.
  const std::string target = write("target", "kept");
  fs::create_symlink("target", folder_ / "link");
  ASSERT_TRUE(replace_file(folder_ / "link", "own", {.mode = 0600}));
  EXPECT_FALSE(fs::is_symlink(folder_ / "link"));
  EXPECT_EQ(read(folder_ / "link"), "own");
  EXPECT_EQ(read(target), "kept");
  EXPECT_EQ(entries(), (std::vector<std::string>{"fresh.json", "link", "secret", "target"}));
}

TEST_F(FileFolder, ReplaceFailuresLeaveNothingBehind) {
  // Without a mode there must be a file to replace; with one the file may be absent, but its
  // folder may not.
  auto missing = replace_file(folder_ / "gone.txt", "new");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  auto no_folder = replace_file(folder_ / "none" / "x", "new", {.mode = 0600});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(entries().empty());

  if (::geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
  const std::string locked = write("locked.txt", "old", fs::perms(0444));
  // Renaming over a file needs write permission on the folder and not on the file, so a read-only
  // file is refused only if its own permissions are consulted.
  auto refused = replace_file(locked, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::permission_denied);
  EXPECT_EQ(read(locked), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"locked.txt"});
}

TEST_F(FileFolder, ReplaceLeavesAFileChangedSinceItWasRead) {
  const std::string file = write("memo.txt", "old");
  FileStamp stamp;
  ASSERT_TRUE(read_file(file, {}, &stamp));
  EXPECT_EQ(stamp.size, 3u);
  // An append made while the reader worked: same inode, new size.
  std::ofstream(file, std::ios::app) << " and more";
  // The same stale stamp is tried on a file with one name and then, after a hard link is added, on
  // a file with two, since the two are replaced in different ways.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "rewritten in place" : "renamed over");
    if (linked) fs::create_hard_link(file, folder_ / "other.txt");
    auto replaced = replace_file(file, "new", {.unchanged_since = stamp});
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), ReplaceErrc::ChangedSinceRead);
    EXPECT_EQ(replaced.error().message(), "the file changed since it was read; it was left as it is");
    EXPECT_EQ(read(file), "old and more");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"memo.txt", "other.txt"}));

  // The version that was read is replaced.
  ASSERT_TRUE(read_file(file, {}, &stamp));
  // The stamp had to be taken again: the first one describes the 3 bytes of "old", while the file
  // now holds the 12 of "old and more".
  ASSERT_TRUE(replace_file(file, "new", {.unchanged_since = stamp}));
  EXPECT_EQ(read(file), "new");
}

// Putting a new file at one name would leave the other name on the old content, so the bytes are
// written into the existing inode. The new text is shorter on purpose: without truncation the
// result would read "shortger old text".
TEST_F(FileFolder, ReplaceRewritesAFileWithSeveralNamesInPlace) {
  const std::string file = write("memo.txt", "a longer old text", fs::perms(0640));
  fs::create_hard_link(file, folder_ / "other.txt");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(replace_file(file, "short"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read(folder_ / "other.txt"), "short");  // truncated to the new length
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), (std::vector<std::string>{"memo.txt", "other.txt"}));
}

// Neither the FIFO nor the folder may be swapped for a regular file, and the refusal must come
// without waiting for a reader on the FIFO.
TEST_F(FileFolder, ReplaceRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_directory(folder_ / "sub");
  for (const char* name : {"pipe", "sub"}) {
    SCOPED_TRACE(name);
    auto replaced = replace_file(folder_ / name, "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), ReplaceErrc::NotRegular);
    EXPECT_EQ(replaced.error().message(), "not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(folder_ / "pipe"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"pipe", "sub"}));
}

}  // namespace
}  // namespace quorvel::core
