#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool HexToWords(std::string_view hex, std::span<uint32_t> words) {
  if (hex.size() % 8 != 0 || hex.size() / 8 > words.size()) return false;
  for (char c : hex) {
    if (HexDigit(c) < 0) return false;
  }
  const std::size_t pieces = hex.size() / 8;
  for (std::size_t i = 0; i < pieces; ++i) {
    uint32_t w = 0;
    for (std::size_t j = 0; j < 8; ++j) w = (w << 4) | static_cast<uint32_t>(HexDigit(hex[8 * i + j]));
    words[pieces - 1 - i] = w;
  }
  return true;
}

std::string WordsToHex(std::span<const uint32_t> words) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(words.size() * 8);
  for (std::size_t i = words.size(); i-- > 0;) {
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(words[i] >> shift) & 15u]);
  }
  return out;
}

void WordsAdd(std::span<uint32_t> a, std::span<const uint32_t> b) {
  uint64_t carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    carry += static_cast<uint64_t>(a[i]) + (i < b.size() ? b[i] : 0);
    a[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
}

void WordsAddWord(std::span<uint32_t> a, uint32_t w) {
  uint64_t carry = w;
  for (std::size_t i = 0; i < a.size() && carry; ++i) {
    carry += a[i];
    a[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
}

void WordsXor(std::span<uint32_t> d, std::span<const uint32_t> s1, std::span<const uint32_t> s2) {
  for (std::size_t i = 0; i < d.size() && i < s1.size() && i < s2.size(); ++i) d[i] = s1[i] ^ s2[i];
}

}  // namespace kv::crypto
