#include "crypto/crc.h"

#include <array>

namespace kv::crypto {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t CRC32(const uint8_t* data, std::size_t count) {
  uint32_t c = 0xFFFFFFFFu;
  if (!data) count = 0;
  for (std::size_t i = 0; i < count; ++i) c = kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t StrCRC32(std::string_view text) {
  const auto count = static_cast<uint16_t>(text.size());
  return CRC32(reinterpret_cast<const uint8_t*>(text.data()), count);
}

}  // namespace kv::crypto
