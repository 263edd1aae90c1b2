#include <gtest/gtest.h>

#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

TEST(HexWords, ReadsMostSignificantWordFirstInEitherCase) {
  uint32_t w[2] = {};
  ASSERT_TRUE(HexToWords("0123456789abcdef", w));
  EXPECT_EQ(w[1], 0x01234567u);
  EXPECT_EQ(w[0], 0x89ABCDEFu);
  ASSERT_TRUE(HexToWords("89ABCDEF01234567", w));
  EXPECT_EQ(w[1], 0x89ABCDEFu);
  EXPECT_EQ(w[0], 0x01234567u);
}

TEST(HexWords, RefusesBadTextAndLeavesWordsUntouched) {
  uint32_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string ok(64, 'F');
  for (std::string bad : {std::string(63, '0'), std::string(65, '0'), std::string(72, '0'),
                          ok.substr(0, 60) + "00G0", ok.substr(0, 63) + " ", ok.substr(0, 63) + "x",
                          std::string("-") + ok.substr(1)}) {
    EXPECT_FALSE(HexToWords(bad, w)) << bad;
  }
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(w[i], i + 1);
}

TEST(HexWords, FewerPiecesFillOnlyTheLowWords) {
  uint32_t w[4] = {9, 9, 9, 9};
  ASSERT_TRUE(HexToWords("0000000A0000000B", w));
  EXPECT_EQ(w[0], 0xBu);
  EXPECT_EQ(w[1], 0xAu);
  EXPECT_EQ(w[2], 9u);
}

TEST(HexWords, WritesUpperCaseFullWidth) {
  const uint32_t w[2] = {1, 0};
  EXPECT_EQ(WordsToHex(w), "0000000000000001");
  const uint32_t v[2] = {0xdeadbeef, 0x00c0ffee};
  EXPECT_EQ(WordsToHex(v), "00C0FFEEDEADBEEF");
  uint32_t back[2];
  ASSERT_TRUE(HexToWords(WordsToHex(v), back));
  EXPECT_EQ(back[0], v[0]);
  EXPECT_EQ(back[1], v[1]);
}

TEST(HexWords, WordHelpersCarryAndDropTheLastCarry) {
  uint32_t a[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t one[1] = {1};
  WordsAdd(a, one);
  EXPECT_EQ(a[0], 0u);
  EXPECT_EQ(a[1], 0u);
  uint32_t b[3] = {0xFFFFFFFF, 0xFFFFFFFF, 7};
  WordsAddWord(b, 2);
  EXPECT_EQ(b[0], 1u);
  EXPECT_EQ(b[1], 0u);
  EXPECT_EQ(b[2], 8u);
  uint32_t d[2];
  const uint32_t s1[2] = {0xF0F0F0F0, 1}, s2[2] = {0xFFFF0000, 3};
  WordsXor(d, s1, s2);
  EXPECT_EQ(d[0], 0x0F0FF0F0u);
  EXPECT_EQ(d[1], 2u);
}

}  // namespace
}  // namespace kv::crypto
