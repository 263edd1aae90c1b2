#include "crypto/gost_sbox.h"

#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void Expand(const uint8_t rows[8][16], TGostSBox& out) {
  for (int k = 0; k < 4; ++k) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t v = (static_cast<uint32_t>(rows[2 * k][x & 15]) |
                          (static_cast<uint32_t>(rows[2 * k + 1][x >> 4]) << 4))
                         << (8 * k);
      out.t[k][x] = (v << 11) | (v >> 21);
    }
  }
}

}  // namespace

bool LoadSBox(std::string_view sboxHex, TGostSBox& out) {
  if (sboxHex.empty()) {
    out = DefaultSBox();
    return true;
  }
  if (sboxHex.size() != 128) return false;
  uint8_t rows[8][16];
  for (int i = 0; i < 128; ++i) {
    const int v = Nibble(sboxHex[i]);
    if (v < 0) return false;
    rows[i / 16][i % 16] = static_cast<uint8_t>(v);
  }
  Expand(rows, out);
  return true;
}

const TGostSBox& DefaultSBox() {
  static const TGostSBox table = [] {
    TGostSBox t{};
    uint8_t rows[8][16];
    for (int i = 0; i < 128; ++i) rows[i / 16][i % 16] = static_cast<uint8_t>(Nibble(kDefaultSBoxHex[i]));
    Expand(rows, t);
    return t;
  }();
  return table;
}

}  // namespace kv::crypto
