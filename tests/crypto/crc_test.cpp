#include <gtest/gtest.h>

#include <string>

#include "crypto/crc.h"

namespace kv::crypto {
namespace {

TEST(Crc, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(CRC32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(StrCRC32(check), 0xCBF43926u);
  EXPECT_EQ(StrCRC32(""), 0u);
  EXPECT_EQ(CRC32(nullptr, 0), 0u);
}

TEST(Crc, TextLengthCountsModulo65536) {
  std::string text(65537, 'b');
  text[0] = 'a';
  EXPECT_EQ(StrCRC32(text), StrCRC32("a"));
  EXPECT_EQ(StrCRC32(std::string(65536, 'z')), 0u);
}

}  // namespace
}  // namespace kv::crypto
