// Release archives built in memory for tests: tar.gz or zip files holding
// regular files, folders, symbolic links and hard links under any name.
//
//   std::string tgz = make_archive(ArchiveFormat::TarGz, {{.name = "dist/quorvel", .content = "#!/bin/sh\n"}});
#pragma once

#include <string>
#include <vector>

namespace quorvel::setup::testing {

enum class ArchiveFormat { TarGz, Zip };
enum class EntryKind { File, Folder, Symlink, Hardlink };

struct ArchiveEntry {
  std::string name;
  std::string content;  // a file's bytes, or a link's target
  EntryKind kind = EntryKind::File;
  unsigned mode = 0755;
};

std::string make_archive(ArchiveFormat format, const std::vector<ArchiveEntry>& entries);

}  // namespace quorvel::setup::testing
