/*
 * Checks how the program's executable is picked out of a release archive held in memory. Archives
 * are built entry by entry in both tar.gz and zip form and passed to read_release_binary with a
 * file name and a size limit. The result is the content of the first acceptable entry or an error
 * text, and apart from the zip-only name test and the garbage input, both formats must behave
 * alike.
 */
#include "setup/release_archive.h"

#include <gtest/gtest.h>

#include "setup/support/release_fixture.h"

namespace quorvel::setup {
namespace {

using testing::ArchiveEntry;
using testing::ArchiveFormat;
using testing::EntryKind;
using testing::make_archive;

constexpr const char* kScript = "#!/bin/sh\necho new\n";

TEST(ReleaseArchive, FindsTheExecutable) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string binary;
    bool tar_only = false;  // zip has no hard links
  };
  // Entries match on their last path part and must be regular files. "a/../quorvel" is accepted
  // because it resolves to a place inside the archive. When a link or folder has the right name,
  // the search goes on to later entries. An empty file still counts as found.
  const Case cases[] = {
      {"at the top", {{.name = "quorvel", .content = kScript}}, kScript},
      {"in a folder",
       {{.name = "dist/", .kind = EntryKind::Folder}, {.name = "README", .content = "r"},
        {.name = "dist/quorvel", .content = kScript}},
       kScript},
      {"through a folder and back", {{.name = "a/../quorvel", .content = kScript}}, kScript},
      {"the first match wins", {{.name = "a/quorvel", .content = "first"}, {.name = "b/quorvel", .content = "second"}},
       "first"},
      {"links and folders of that name are passed over",
       {{.name = "quorvel", .content = "/bin/sh", .kind = EntryKind::Symlink},
        {.name = "x/quorvel/", .kind = EntryKind::Folder},
        {.name = "z/quorvel", .content = kScript}},
       kScript},
      {"a hard link is passed over",
       {{.name = "other", .content = "other"},
        {.name = "y/quorvel", .content = "other", .kind = EntryKind::Hardlink},
        {.name = "z/quorvel", .content = kScript}},
       kScript, true},
      {"an empty executable", {{.name = "quorvel", .content = ""}}, ""},
  };
  for (ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::Zip}) {
    for (const Case& c : cases) {
      if (c.tar_only && format == ArchiveFormat::Zip) continue;
      // The format is part of the trace, since the same case runs once for each.
      SCOPED_TRACE(std::string(c.name) + (format == ArchiveFormat::Zip ? " (zip)" : " (tar.gz)"));
      auto binary = read_release_binary(make_archive(format, c.entries), "quorvel", kMaxReleaseBinaryBytes);
      ASSERT_TRUE(binary) << binary.error();
      EXPECT_EQ(*binary, c.binary);
    }
  }
}

TEST(ReleaseArchive, RefusesEntriesOutsideOrOfTheWrongKind) {
  // "a/../../quorvel" goes one level down and two up, so it ends outside the archive. For a
  // symlink the content field is its target, which is not followed.
  const std::vector<ArchiveEntry> cases[] = {
      {{.name = "../quorvel", .content = kScript}},
      {{.name = "a/../../quorvel", .content = kScript}},
      {{.name = "/usr/bin/quorvel", .content = kScript}},
      {{.name = "quorvel", .content = "/bin/sh", .kind = EntryKind::Symlink}},
      {{.name = "quorvel/", .kind = EntryKind::Folder}},
      {{.name = "quorvel.exe", .content = kScript}, {.name = "quorvel-old", .content = kScript}},
      {},
  };
  for (ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::Zip}) {
    for (const auto& entries : cases) {
      SCOPED_TRACE(entries.empty() ? "(empty archive)" : entries.front().name);
      auto binary = read_release_binary(make_archive(format, entries), "quorvel", kMaxReleaseBinaryBytes);
      ASSERT_FALSE(binary);
      // Entries that were passed over give the same message as an empty archive, so the error does
      // not tell why nothing matched.
      EXPECT_EQ(binary.error(), "quorvel not found in the release archive");
    }
  }
}

TEST(ReleaseArchive, WindowsName) {
  // The name is compared in full: asking for "quorvel.exe" skips the plain "quorvel" that comes
  // first.
  auto binary = read_release_binary(
      make_archive(ArchiveFormat::Zip, {{.name = "quorvel", .content = "no"}, {.name = "dist/quorvel.exe", .content = "MZ"}}),
      "quorvel.exe", kMaxReleaseBinaryBytes);
  ASSERT_TRUE(binary) << binary.error();
  EXPECT_EQ(*binary, "MZ");
}

TEST(ReleaseArchive, BrokenOrOversizedArchives) {
  const std::string big(4096, 'x');
  for (ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::Zip}) {
    SCOPED_TRACE(format == ArchiveFormat::Zip ? "zip" : "tar.gz");
    // With 4096 bytes of content, a limit of 4095 is one too few and the next call's 4096 just
    // fits, so the limit itself is allowed. Oversized content is an error and is not cut short.
    auto capped = read_release_binary(make_archive(format, {{.name = "quorvel", .content = big}}), "quorvel", 4095);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "failed to extract quorvel: larger than the 4095 byte limit");
    auto exact = read_release_binary(make_archive(format, {{.name = "quorvel", .content = big}}), "quorvel", 4096);
    ASSERT_TRUE(exact) << exact.error();

    std::string truncated = make_archive(format, {{.name = "quorvel", .content = big}});
    // Half an archive may fail while its entries are being read or while the content is extracted,
    // so the check below accepts any message with the common beginning.
    truncated.resize(truncated.size() / 2);
    auto cut = read_release_binary(truncated, "quorvel", kMaxReleaseBinaryBytes);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("failed to ")) << cut.error();
  }
  // Input in neither format fails as unreadable, which is a different error from an archive
  // without the executable.
  auto garbage = read_release_binary("this is no archive at all", "quorvel", kMaxReleaseBinaryBytes);
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().starts_with("failed to read archive: ")) << garbage.error();
}

}  // namespace
}  // namespace quorvel::setup
