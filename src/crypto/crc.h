#pragma once
// CRC-32 of the zip format: reflected polynomial EDB88320, start value FFFFFFFF, result inverted.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::crypto {

// The CRC of count bytes at data (a null data with count 0 gives 0).
uint32_t CRC32(const uint8_t* data, std::size_t count);

// The CRC of the bytes of a text. The byte count is kept as a 16-bit value, as the operator key
// files were written with it: only the first (length mod 65536) bytes count.
uint32_t StrCRC32(std::string_view text);

}  // namespace kv::crypto
