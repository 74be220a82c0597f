/*
 * Pins down how credentials are parsed, looked up, written and saved, using real files in a
 * sandbox folder. Lookups try the environment before a file, and the file is either the one
 * QUORVEL_CREDENTIALS names or one found in a default place. The tests set those variables first,
 * call the function, then compare whole files byte for byte, so header, order and permissions are
 * all part of the contract.
 */
#include "config/credentials.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/support/sandbox.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

// Written files are compared with this line in front, so a change to the header's wording must be
// made here too.
const std::string kHeader = "# quorvel credentials \xE2\x80\x94 written by `quorvel init`. Keep private.\n";

// Only the first = splits a line, which is how "a=b=c" survives as a value. A line with no key is
// dropped, while a key with no value is kept as empty.
TEST(ParseCredentials, LinesCommentsAndTrimming) {
  struct Case {
    const char* name;
    const char* text;
    Credentials expected;
  } cases[] = {
      {"trims key and value, keeps inner =", "  KEY =  a=b=c  \n", {{"KEY", "a=b=c"}}},
      {"comment holding a pair is skipped", "# KEY=secret\n  #X=1\nY=2", {{"Y", "2"}}},
      {"line starting with = is skipped", "=value\n \t= v\n", {}},
      {"line without = is skipped", "KEY\nOTHER=1\n", {{"OTHER", "1"}}},
      {"empty value", "KEY=\n", {{"KEY", ""}}},
      {"later line wins", "K=1\nK=2\n", {{"K", "2"}}},
      {"CRLF line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"Unicode white space is trimmed", "\u00A0K\u2003=\u3000v\u00A0\n", {{"K", "v"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_credentials(c.text), c.expected);
  }
}

// Points QUORVEL_HOME at home/ under the sandbox root, where home_file() is expected; a test that
// wants a file there writes it itself.
class CredentialsStore : public testing::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    set_env("QUORVEL_HOME", (root() / "home").string());
  }
  fs::path home_file() const { return root() / "home" / "credentials"; }
};

// The variable is changed step by step against one unchanged file, so each answer shows which
// source won.
TEST_F(CredentialsStore, EnvironmentFirstThenFile) {
  write_file("home/credentials", "ANTHROPIC_API_KEY=from-file\nOPENAI_API_KEY=\n");
  EXPECT_EQ(credential_value("ANTHROPIC_API_KEY"), "from-file");
  set_env("ANTHROPIC_API_KEY", "");
  EXPECT_EQ(credential_value("ANTHROPIC_API_KEY"), "from-file") << "an empty variable falls through";
  set_env("ANTHROPIC_API_KEY", "from-env");
  EXPECT_EQ(credential_value("ANTHROPIC_API_KEY"), "from-env");
  // The byte 0xFF cannot occur in UTF-8, so the variable is passed over just like an empty one.
  set_env("ANTHROPIC_API_KEY", "\xFF");
  EXPECT_EQ(credential_value("ANTHROPIC_API_KEY"), "from-file") << "not UTF-8";
  EXPECT_EQ(credential_value("OPENAI_API_KEY"), "") << "stored empty is present";
  // In neither source, which is nullopt and must stay distinct from the stored empty value above.
  EXPECT_EQ(credential_value("AZURE_FOUNDRY_API_KEY"), std::nullopt);
}

// The same key has a different value in each file, so the value returned tells which file was
// read.
TEST_F(CredentialsStore, ExplicitFileAndNoFileAtAll) {
  fs::path other = write_file("elsewhere/creds", "K=explicit\n");
  write_file("home/credentials", "K=home\n");
  set_env("QUORVEL_CREDENTIALS", other.string());
  EXPECT_EQ(credentials_path(), other);
  EXPECT_EQ(credential_value("K"), "explicit");
  set_env("QUORVEL_CREDENTIALS", "");
  EXPECT_EQ(credential_value("K"), "home") << "empty means the located file";

  // With QUORVEL_CREDENTIALS still empty, no place for a file is left; the variable K itself must
  // still answer.
  unset_env("QUORVEL_HOME");
  EXPECT_EQ(credentials_path(), std::nullopt);
  EXPECT_EQ(credential_value("K"), std::nullopt);
  set_env("K", "env");
  EXPECT_EQ(credential_value("K"), "env");
}

// One bad byte on the second line voids the whole file, even the well-formed K=v before it. A
// missing file gives the same answer, not an error.
TEST_F(CredentialsStore, UnreadableFileHoldsNoKeys) {
  write_file("home/credentials", "K=v\n\xFF\n");
  EXPECT_EQ(credential_value("K"), std::nullopt);
  EXPECT_EQ(credentials_file_value(root() / "missing", "K"), std::nullopt);
}

TEST_F(CredentialsStore, WriteMergesSortsAndDropsComments) {
  write_file("home/credentials", "# mine\nZED=1\nANTHROPIC_API_KEY=a\n\n# end\n");
  ::chmod(home_file().c_str(), 0644);
  // ZED is 1 in the file and given twice here: the last pair, 3, wins. ANTHROPIC_API_KEY is not
  // given and is carried over from the file.
  auto written = write_credentials_file(home_file(), {{"OPENAI_API_KEY", "o"}, {"ZED", "2"}, {"ZED", "3"}});
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_file(home_file()), kHeader + "ANTHROPIC_API_KEY=a\nOPENAI_API_KEY=o\nZED=3\n");
  // The file was set to 0644 before the write, so this shows that rewriting tightens an existing
  // file too.
  EXPECT_EQ(mode_of(home_file()), 0600U);
  for (const auto& entry : fs::directory_iterator(root() / "home")) {
    EXPECT_EQ(entry.path().filename(), "credentials") << "no temporary file is left behind";
  }
}

TEST_F(CredentialsStore, WriteCreatesPrivateFoldersAndFile) {
  fs::path path = root() / "a" / "b" / "credentials";
  ::umask(022);
  // Under mask 022 a folder asked for with 0777 would come out as 0755 and a file asked for with
  // 0666 as 0644, so the modes below must be requested explicitly.
  ASSERT_TRUE(write_credentials_file(path, {{"K", "v"}}));
  EXPECT_EQ(read_file(path), kHeader + "K=v\n");
  EXPECT_EQ(mode_of(path), 0600U);
  EXPECT_EQ(mode_of(root() / "a"), 0700U);
  EXPECT_EQ(mode_of(root() / "a" / "b"), 0700U);
}

// In the first case a good pair for K stands before the bad one. The file must still say K=old, so
// no pair may be written until all have passed.
TEST_F(CredentialsStore, RefusalsLeaveTheFileAsItWas) {
  const std::string original = "K=old\n";
  write_file("home/credentials", original);
  struct Case {
    const char* name;
    CredentialPairs pairs;
    std::string message;
  } cases[] = {
      {"line feed in value", {{"K", "new"}, {"OPENAI_API_KEY", "sk\nEVIL=1"}},
       "the value for OPENAI_API_KEY holds a line break; it was not saved"},
      {"carriage return in value", {{"K", "sk\r"}}, "the value for K holds a line break; it was not saved"},
      {"value not UTF-8", {{"K", "\xC3"}}, "the value for K is not valid UTF-8; it was not saved"},
      {"key with =", {{"A=B", "v"}}, "invalid credential name \"A=B\""},
      {"key with line feed", {{"A\nB", "v"}}, "invalid credential name \"A\\nB\""},
      {"comment key", {{"#A", "v"}}, "invalid credential name \"#A\""},
      {"padded key", {{" A", "v"}}, "invalid credential name \" A\""},
      {"empty key", {{"", "v"}}, "invalid credential name \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = write_credentials_file(home_file(), c.pairs);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.message);
    EXPECT_EQ(read_file(home_file()), original);
    // save_credentials resolves to the same home file here and must refuse with the same message.
    auto saved = save_credentials(c.pairs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.message);
    EXPECT_EQ(read_file(home_file()), original);
  }
}

// A write merges with what is stored, so a file that cannot be decoded has to stop it, or the keys
// in it would be lost. Lookups are more lenient and treat such a file as holding no keys.
TEST_F(CredentialsStore, AFileThatCannotBeReadIsNotOverwritten) {
  const std::string broken = "OPENAI_API_KEY=keep\n\xFF\n";
  write_file("home/credentials", broken);
  auto written = write_credentials_file(home_file(), {{"K", "v"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "failed to read " + home_file().string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(home_file()), broken);

  fs::path folder = make_dir("dir/credentials");
  written = write_credentials_file(folder, {{"K", "v"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "failed to read " + folder.string() + ": not a regular file");
}

TEST_F(CredentialsStore, CreateAndWriteFailuresNameThePath) {
  write_file("file", "");
  // A regular file stands where a folder is needed, so creating "sub" fails. Only the start of the
  // message is compared, as the rest is the system's wording.
  fs::path blocked = root() / "file" / "sub" / "credentials";
  auto written = write_credentials_file(blocked, {{"K", "v"}});
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message.starts_with("failed to create " + (root() / "file" / "sub").string() + ": "))
      << written.error().message;

  // The longest name a folder allows leaves no room for the temporary file's.
  fs::path long_name = root() / std::string(250, 'c');
  written = write_credentials_file(long_name, {{"K", "v"}});
  ASSERT_FALSE(written);
  // The name that was too long is the temporary file's, but the message gives the path the caller
  // asked for.
  EXPECT_EQ(written.error().message, "failed to write " + long_name.string() + ": File name too long");
}

// The older file's keys must arrive in the home file together with the new one, and the older file
// must be gone. The second member of the result reports the path that was moved.
TEST_F(CredentialsStore, SaveMovesTheOlderFileFirst) {
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  fs::path older = write_file("xdg/quorvel/credentials", "# old\nANTHROPIC_API_KEY=a\n");
  auto saved = save_credentials({{"OPENAI_API_KEY", "o"}});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, (SavedCredentials{home_file(), older}));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(read_file(home_file()), kHeader + "ANTHROPIC_API_KEY=a\nOPENAI_API_KEY=o\n");
  EXPECT_EQ(mode_of(home_file()), 0600U);

  // Nothing is left to move on the second save, so that member is empty.
  saved = save_credentials({{"OPENAI_API_KEY", "p"}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (SavedCredentials{home_file(), std::nullopt}));
}

TEST_F(CredentialsStore, SaveToAnExplicitFileMovesNothing) {
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  write_file("xdg/quorvel/credentials", "A=1\n");
  fs::path explicit_path = root() / "explicit";
  set_env("QUORVEL_CREDENTIALS", explicit_path.string());
  auto saved = save_credentials({{"K", "v"}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (SavedCredentials{explicit_path, std::nullopt}));
  EXPECT_TRUE(fs::exists(root() / "xdg" / "quorvel" / "credentials"));

  // An empty variable names no explicit file. The XDG file is still in place and home/ has none,
  // so it is the one located, even with QUORVEL_HOME set.
  set_env("QUORVEL_CREDENTIALS", "");
  saved = save_credentials({{"K", "v"}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (SavedCredentials{root() / "xdg" / "quorvel" / "credentials", std::nullopt}))
      << "no migration, the located file is rewritten";
}

TEST_F(CredentialsStore, SaveWithoutAnyHome) {
  unset_env("QUORVEL_HOME");
  auto saved = save_credentials({{"K", "v"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "could not determine a home directory for credentials");

  // An existing XDG file is enough to save to, and it is merged where it stands because there is
  // no home to move it to.
  set_env("XDG_CONFIG_HOME", (root() / "xdg").string());
  fs::path older = write_file("xdg/quorvel/credentials", "A=1\n");
  saved = save_credentials({{"K", "v"}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (SavedCredentials{older, std::nullopt}));
  EXPECT_EQ(read_file(older), kHeader + "A=1\nK=v\n");
}

}  // namespace
}  // namespace quorvel::config
