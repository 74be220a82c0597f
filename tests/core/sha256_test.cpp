#include "core/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvel::core {
namespace {

// FIPS 180-4 examples and a long input that spans many blocks.
TEST(Sha256Hex, MatchesKnownDigests) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a's", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"NUL bytes", std::string(3, '\0'), "709e80c88487a2411e1ee4dfb9f22a861492d20c4765150c0c794abd70f8147c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto digest = sha256_hex(c.bytes);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, c.digest);
  }
}

// Fed in pieces of every size around the 64-byte block, empty pieces among
// them, the digest is the one of the whole.
TEST(Sha256, PiecesDigestAsTheirConcatenation) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 37 % 256));
  const std::string whole = sha256_hex(text).value();
  for (std::size_t piece : {std::size_t{1}, std::size_t{55}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                            std::size_t{999}, std::size_t{1000}}) {
    SCOPED_TRACE(piece);
    auto sha = Sha256::start();
    ASSERT_TRUE(sha) << sha.error();
    for (std::size_t at = 0; at < text.size(); at += piece) {
      sha->update(std::string_view(text).substr(at, piece));
      sha->update("");
    }
    EXPECT_EQ(std::move(*sha).hex(), whole);
  }
}

}  // namespace
}  // namespace quorvel::core
