#pragma once
// Fixed-width integers in Paradox files: headers are little-endian, record fields big-endian
// (with the sign bit flipped so that the bytes sort as the numbers do).

#include <cstdint>

namespace kv::paradox {

inline uint16_t getLe16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getLe32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t getBe16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t getBe32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t getBe64(const unsigned char* p) { return (uint64_t(getBe32(p)) << 32) | getBe32(p + 4); }

inline void putLe16(unsigned char* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putLe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void putBe16(unsigned char* p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void putBe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void putBe64(unsigned char* p, uint64_t v) { putBe32(p, uint32_t(v >> 32)); putBe32(p + 4, uint32_t(v)); }

} // namespace kv::paradox
