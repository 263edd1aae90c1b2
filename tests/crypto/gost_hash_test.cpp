#include <gtest/gtest.h>
#include <nettle/gosthash94.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/gost_hash.h"
#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

// The digest as software commonly prints it (byte 0 first) turned into our digest text (the digest
// as a little-endian number: byte 31 first).
std::string ToDigestText(std::string_view bytesFirstToLast) {
  std::string out;
  for (std::size_t i = bytesFirstToLast.size(); i >= 2; i -= 2) {
    out += static_cast<char>(std::toupper(bytesFirstToLast[i - 2]));
    out += static_cast<char>(std::toupper(bytesFirstToLast[i - 1]));
  }
  return out;
}

std::string Hash(const std::string& m) {
  std::string d;
  EXPECT_TRUE(GostHash(8 * m.size(), reinterpret_cast<const uint8_t*>(m.data()), "", "", d));
  return d;
}

std::string NettleText(const uint8_t* data, std::size_t n) {
  gosthash94_ctx ctx;
  gosthash94_init(&ctx);
  gosthash94_update(&ctx, n, data);
  uint8_t digest[GOSTHASH94_DIGEST_SIZE];
  gosthash94_digest(&ctx, sizeof(digest), digest);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 31; i >= 0; --i) {
    s += kDigits[digest[i] >> 4];
    s += kDigits[digest[i] & 15];
  }
  return s;
}

TEST(GostHash, PublishedVectorsWithTestParameters) {
  struct Vector {
    std::string message;
    const char* printed;
  };
  const Vector vectors[] = {
      {"This is message, length=32 bytes", "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
      {"Suppose the original message has length = 50 bytes",
       "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
      {"a", "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
      {"abc", "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
      {"message digest", "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
      {std::string(128, 'U'), "53a3a3ed25180cef0c1d85a074273e551c25660a87062a52d926a9e8fe5733a4"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(Hash(v.message), ToDigestText(v.printed)) << v.message;
  }
}

TEST(GostHash, MatchesNettleGosthash94) {
  std::mt19937 rng(3411);
  for (std::size_t n : {1, 31, 32, 33, 63, 64, 65, 96, 100, 257, 1000}) {
    std::vector<uint8_t> m(n);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    std::string d;
    ASSERT_TRUE(GostHash(8 * n, m.data(), "", "", d));
    EXPECT_EQ(d, NettleText(m.data(), n)) << n;
    uint32_t words[8];
    OldGostHash(n, m.data(), words);
    EXPECT_EQ(WordsToHex(words), d);
  }
}

// A message and a tail hash as their concatenation, wherever the end of the message falls in a block.
TEST(GostHash, MessageWithTailIsItsConcatenation) {
  std::mt19937 rng(9411);
  const uint32_t zero[8] = {};
  for (std::size_t n : {0, 1, 28, 29, 30, 31, 32, 33, 61, 62, 63, 64, 65, 95, 96, 1000}) {
    for (std::size_t tail : {0, 1, 2, 3, 40}) {
      std::vector<uint8_t> whole(n + tail);
      for (auto& b : whole) b = static_cast<uint8_t>(rng());
      uint32_t words[8];
      GostHashWords(DefaultSBox(), whole.data(), n, whole.data() + n, tail, zero, words);
      if (whole.empty()) {
        uint32_t empty[8];
        OldGostHash(0, nullptr, empty);
        EXPECT_TRUE(std::equal(words, words + 8, empty));
      } else {
        EXPECT_EQ(WordsToHex(words), NettleText(whole.data(), whole.size())) << n << "+" << tail;
      }
    }
  }
}

TEST(GostHash, ExplicitDefaultsEqualEmptyTexts) {
  const std::string m = "abc";
  std::string d1, d2;
  ASSERT_TRUE(GostHash(24, reinterpret_cast<const uint8_t*>(m.data()), kDefaultSBoxHex,
                       std::string(64, '0'), d1));
  EXPECT_EQ(d1, Hash(m));
  // Another start vector changes the digest.
  ASSERT_TRUE(GostHash(24, reinterpret_cast<const uint8_t*>(m.data()), "", std::string(63, '0') + "1", d2));
  EXPECT_NE(d2, d1);
}

TEST(GostHash, RefusesMalformedArguments) {
  const uint8_t m[4] = {1, 2, 3, 4};
  std::string d = "untouched";
  EXPECT_FALSE(GostHash(0, m, "", "", d));
  EXPECT_FALSE(GostHash(32, nullptr, "", "", d));
  EXPECT_FALSE(GostHash(12, m, "", "", d));
  EXPECT_FALSE(GostHash(32, m, "", std::string(63, '0'), d));
  EXPECT_FALSE(GostHash(32, m, "", std::string(63, '0') + "q", d));
  EXPECT_FALSE(GostHash(32, m, std::string(kDefaultSBoxHex.substr(2)), "", d));
  EXPECT_EQ(d, "untouched");
}

TEST(GostHash, OldHashTakesTheEmptyMessage) {
  uint32_t a[8], b[8];
  OldGostHash(0, nullptr, a);
  const uint8_t zero = 0;
  OldGostHash(0, &zero, b);
  EXPECT_TRUE(std::equal(a, a + 8, b));
}

}  // namespace
}  // namespace kv::crypto
