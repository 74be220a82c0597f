/*
 * Pins how the user's two quorvel folders follow from environment variables, and how files are
 * found in them and moved from the config folder to the home folder. The tests run in the Sandbox
 * fixture, so the variables start unset and paths under root() are private to each test. They go
 * from deriving the folders, through locating a file, to moving one by explicit paths and then by
 * the migration that works out both folders itself.
 */
#include "config/user_folders.h"

#include <gtest/gtest.h>

#include "config/support/sandbox.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

// In this namespace `testing` means quorvel::config::testing, where Sandbox lives, and not
// GoogleTest's global namespace.
class UserFolders : public testing::Sandbox {};

TEST_F(UserFolders, HomeAndConfigFolderFromTheEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    // nullopt means that no folder can be derived from the variables, which differs from a folder
    // that does not exist yet.
    std::optional<fs::path> home;
    std::optional<fs::path> config;
  } cases[] = {
      {.name = "nothing set", .env = {}, .home = std::nullopt, .config = std::nullopt},
      {.name = "HOME", .env = {{"HOME", "/h"}}, .home = "/h/.quorvel", .config = "/h/.config/quorvel"},
      {.name = "QUORVEL_HOME is the folder itself",
       .env = {{"HOME", "/h"}, {"QUORVEL_HOME", "/q"}},
       .home = "/q",
       .config = "/h/.config/quorvel"},
      {.name = "empty QUORVEL_HOME is ignored",
       .env = {{"HOME", "/h"}, {"QUORVEL_HOME", ""}},
       .home = "/h/.quorvel",
       .config = "/h/.config/quorvel"},
      {.name = "empty HOME does not fall back to USERPROFILE",
       .env = {{"HOME", ""}, {"USERPROFILE", "/u"}},
       .home = std::nullopt,
       .config = std::nullopt},
      {.name = "USERPROFILE without HOME",
       .env = {{"USERPROFILE", "/u"}},
       .home = "/u/.quorvel",
       .config = "/u/.config/quorvel"},
      {.name = "XDG_CONFIG_HOME",
       .env = {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}},
       .home = "/h/.quorvel",
       .config = "/x/quorvel"},
      {.name = "empty XDG_CONFIG_HOME is ignored",
       .env = {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}},
       .home = "/h/.quorvel",
       .config = "/h/.config/quorvel"},
      {.name = "XDG_CONFIG_HOME without any home",
       .env = {{"XDG_CONFIG_HOME", "/x"}},
       .home = std::nullopt,
       .config = "/x/quorvel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one environment, so each starts by clearing the four variables; otherwise
    // QUORVEL_HOME=/q from one row would decide the result of the next.
    for (const char* name : {"HOME", "USERPROFILE", "QUORVEL_HOME", "XDG_CONFIG_HOME"}) unset_env(name);
    // An empty string sets the variable to empty and does not unset it. The rows rely on this: an
    // empty HOME still blocks USERPROFILE, while an empty QUORVEL_HOME or XDG_CONFIG_HOME is
    // passed over.
    for (const auto& [name, value] : c.env) set_env(name, value);
    EXPECT_EQ(quorvel_home_dir(), c.home);
    EXPECT_EQ(quorvel_config_dir(), c.config);
  }
}

TEST_F(UserFolders, LocatePrefersTheHomeFolderFile) {
  set_env("QUORVEL_HOME", (root() / "home").string());
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  fs::path in_home = root() / "home" / "config.json";
  fs::path in_config = root() / "xdg" / "quorvel" / "config.json";

  // The order of these steps matters: first no file exists, then only the config folder has one,
  // then both do, so each call sees one more candidate than the last.
  EXPECT_EQ(locate_quorvel_file("config.json"), in_home) << "neither: the place to create it";
  write_file("xdg/quorvel/config.json", "{}");
  EXPECT_EQ(locate_quorvel_file("config.json"), in_config);
  write_file("home/config.json", "{}");
  EXPECT_EQ(locate_quorvel_file("config.json"), in_home);
}

TEST_F(UserFolders, LocateWithoutAHomeFolder) {
  // SetUp has unset HOME, USERPROFILE and QUORVEL_HOME, so there is no home folder to suggest for
  // a new file, yet an existing one in the config folder is still found.
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  EXPECT_EQ(locate_quorvel_file("credentials"), std::nullopt);
  write_file("xdg/quorvel/credentials", "K=V\n");
  EXPECT_EQ(locate_quorvel_file("credentials"), root() / "xdg" / "quorvel" / "credentials");
}

TEST_F(UserFolders, AFolderOfThatNameIsNotAFile) {
  set_env("QUORVEL_HOME", (root() / "home").string());
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  // The preferred path exists but is a folder, so a plain existence check would stop here and miss
  // the real file.
  make_dir("home/config.json");
  write_file("xdg/quorvel/config.json", "{}");
  EXPECT_EQ(locate_quorvel_file("config.json"), root() / "xdg" / "quorvel" / "config.json");
}

TEST_F(UserFolders, MoveCreatesAPrivateTargetFolderAndRemovesTheSource) {
  fs::path source = write_file("old/credentials", "A=1\n");
  auto moved = move_user_file(root() / "old", root() / "new" / "home", "credentials");
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (MovedFile{source, root() / "new" / "home" / "credentials"}));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read_file(moved->to), "A=1\n");
  EXPECT_EQ(mode_of(root() / "new" / "home"), 0700U);
  // The parent had to be created too and must be just as private, not left with the permissions
  // the umask would give.
  EXPECT_EQ(mode_of(root() / "new"), 0700U);
}

TEST_F(UserFolders, MoveDoesNothingWhenItMustNot) {
  write_file("old/credentials", "A=old\n");
  write_file("home/credentials", "A=new\n");
  // Here the source is a regular file and the target name is taken by a folder; `old/folder` below
  // is the reverse kind of obstacle, a source that is not a file.
  write_file("old/config.json", "{}");
  make_dir("home/config.json");
  make_dir("old/folder");
  write_file("same/x", "x");

  EXPECT_EQ(move_user_file(root() / "old", root() / "home", "credentials"), std::nullopt) << "target exists";
  // A refused move must leave both sides as they were, with neither file overwritten or removed.
  EXPECT_EQ(read_file(root() / "old" / "credentials"), "A=old\n");
  EXPECT_EQ(read_file(root() / "home" / "credentials"), "A=new\n");
  EXPECT_EQ(move_user_file(root() / "old", root() / "home", "config.json"), std::nullopt) << "a folder there";
  EXPECT_EQ(move_user_file(root() / "old", root() / "home", "missing"), std::nullopt);
  EXPECT_EQ(move_user_file(root() / "old", root() / "home", "folder"), std::nullopt) << "not a regular file";
  // The doubled slash spells the same folder in another way, so source and target are one file,
  // which must survive.
  EXPECT_EQ(move_user_file(root() / "same", fs::path(root().string() + "//same"), "x"), std::nullopt);
  EXPECT_EQ(read_file(root() / "same" / "x"), "x");
}

TEST_F(UserFolders, MigrationAndCredentialDirsStandDownForAnExplicitCredentialsFile) {
  set_env("QUORVEL_HOME", (root() / "home").string());
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  write_file("xdg/quorvel/credentials", "A=1\n");
  write_file("xdg/quorvel/config.json", "{}");
  // The pair runs from the config folder to the home folder, the same direction in which migration
  // moves files.
  EXPECT_EQ(credential_dirs(), (CredentialDirs{root() / "xdg" / "quorvel", root() / "home"}));

  // Being set is enough here, even to an empty string, unlike QUORVEL_HOME, where empty counts as
  // unset.
  set_env("QUORVEL_CREDENTIALS", "");
  EXPECT_EQ(credential_dirs(), std::nullopt);
  EXPECT_EQ(migrate_user_file("credentials"), std::nullopt);
  EXPECT_TRUE(fs::exists(root() / "xdg" / "quorvel" / "credentials"));
  // The variable holds back the credentials alone; other files still migrate.
  EXPECT_EQ(migrate_user_file("config.json"),
            (MovedFile{root() / "xdg" / "quorvel" / "config.json", root() / "home" / "config.json"}));

  // The refused call left the credentials in place, so the same file can move once the variable is
  // gone.
  unset_env("QUORVEL_CREDENTIALS");
  EXPECT_EQ(migrate_user_file("credentials"),
            (MovedFile{root() / "xdg" / "quorvel" / "credentials", root() / "home" / "credentials"}));
}

TEST_F(UserFolders, NothingMovesWithoutBothFolders) {
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  write_file("xdg/quorvel/credentials", "A=1\n");
  EXPECT_EQ(credential_dirs(), std::nullopt);
  EXPECT_EQ(migrate_user_file("credentials"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::config
