#include "crypto/gost_cipher.h"

#include "crypto/byte_order.h"

#include <cstring>

#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

inline uint32_t F(const TGostSBox& s, uint32_t x) {
  return s.t[0][x & 255] ^ s.t[1][(x >> 8) & 255] ^ s.t[2][(x >> 16) & 255] ^ s.t[3][x >> 24];
}

struct TCipherSetup {
  TGostSBox sbox;
  uint32_t key[8];
};

bool Setup(std::string_view sboxHex, std::string_view keyHex, TCipherSetup& c) {
  if (keyHex.size() != 64 || !HexToWords(keyHex, c.key)) return false;
  return LoadSBox(sboxHex, c.sbox);
}

bool LoadSync(std::string_view syncHex, uint32_t sync[2]) {
  if (syncHex.empty()) syncHex = kDefaultSyncHex;
  return syncHex.size() == 16 && HexToWords(syncHex, std::span<uint32_t>(sync, 2));
}

void Wipe(TCipherSetup& c) {
  volatile uint32_t* k = c.key;
  for (int i = 0; i < 8; ++i) k[i] = 0;
}

bool Ecb(bool encrypt, std::size_t n, const uint8_t* in, uint8_t* out, std::string_view sboxHex,
         std::string_view keyHex) {
  if (n == 0 || !in || !out) return false;
  TCipherSetup c;
  if (!Setup(sboxHex, keyHex, c)) return false;
  std::size_t i = n;
  if (encrypt) {
    const uint32_t* const keys[4] = {c.key, c.key, c.key, c.key};
    for (; i >= 4; i -= 4) {
      uint32_t a[4], b[4];
      for (int j = 0; j < 4; ++j) {
        a[j] = LoadLe(in + 8 * (i - 4 + j));
        b[j] = LoadLe(in + 8 * (i - 4 + j) + 4);
      }
      GostEncryptBlocks<4>(c.sbox, keys, a, b);
      for (int j = 0; j < 4; ++j) {
        StoreLe(out + 8 * (i - 4 + j), a[j]);
        StoreLe(out + 8 * (i - 4 + j) + 4, b[j]);
      }
    }
  }
  for (; i-- > 0;) {
    uint32_t n1 = LoadLe(in + 8 * i), n2 = LoadLe(in + 8 * i + 4);
    if (encrypt) {
      GostEncryptBlock(c.sbox, c.key, n1, n2);
    } else {
      GostDecryptBlock(c.sbox, c.key, n1, n2);
    }
    StoreLe(out + 8 * i, n1);
    StoreLe(out + 8 * i + 4, n2);
  }
  Wipe(c);
  return true;
}

bool Gamma(bool encrypt, std::size_t n, const uint8_t* in, uint8_t* out, std::string_view keyHex,
           std::string_view sboxHex, std::string_view syncHex) {
  if (n == 0 || !in || !out) return false;
  TCipherSetup c;
  uint32_t g[2];
  if (!Setup(sboxHex, keyHex, c) || !LoadSync(syncHex, g)) return false;
  // g[0] is N1 (the last 8 digits of the sync text), g[1] N2.
  uint32_t n1 = g[0], n2 = g[1];
  for (std::size_t i = n; i-- > 0;) {
    GostEncryptBlock(c.sbox, c.key, n1, n2);
    const uint32_t x1 = LoadLe(in + 8 * i), x2 = LoadLe(in + 8 * i + 4);
    const uint32_t y1 = x1 ^ n1, y2 = x2 ^ n2;
    StoreLe(out + 8 * i, y1);
    StoreLe(out + 8 * i + 4, y2);
    // The feedback is the ciphertext block, read before it could be overwritten in place.
    n1 = encrypt ? y1 : x1;
    n2 = encrypt ? y2 : x2;
  }
  Wipe(c);
  return true;
}

}  // namespace

void GostEncryptBlock(const TGostSBox& s, const uint32_t k[8], uint32_t& n1, uint32_t& n2) {
  uint32_t a = n1, b = n2;
  for (int r = 0; r < 3; ++r) {
    b ^= F(s, a + k[0]); a ^= F(s, b + k[1]);
    b ^= F(s, a + k[2]); a ^= F(s, b + k[3]);
    b ^= F(s, a + k[4]); a ^= F(s, b + k[5]);
    b ^= F(s, a + k[6]); a ^= F(s, b + k[7]);
  }
  b ^= F(s, a + k[7]); a ^= F(s, b + k[6]);
  b ^= F(s, a + k[5]); a ^= F(s, b + k[4]);
  b ^= F(s, a + k[3]); a ^= F(s, b + k[2]);
  b ^= F(s, a + k[1]); a ^= F(s, b + k[0]);
  // The 32nd round does not swap the halves.
  n1 = b;
  n2 = a;
}

void GostDecryptBlock(const TGostSBox& s, const uint32_t k[8], uint32_t& n1, uint32_t& n2) {
  uint32_t a = n1, b = n2;
  b ^= F(s, a + k[0]); a ^= F(s, b + k[1]);
  b ^= F(s, a + k[2]); a ^= F(s, b + k[3]);
  b ^= F(s, a + k[4]); a ^= F(s, b + k[5]);
  b ^= F(s, a + k[6]); a ^= F(s, b + k[7]);
  for (int r = 0; r < 3; ++r) {
    b ^= F(s, a + k[7]); a ^= F(s, b + k[6]);
    b ^= F(s, a + k[5]); a ^= F(s, b + k[4]);
    b ^= F(s, a + k[3]); a ^= F(s, b + k[2]);
    b ^= F(s, a + k[1]); a ^= F(s, b + k[0]);
  }
  n1 = b;
  n2 = a;
}

template <int M>
void GostEncryptBlocks(const TGostSBox& s, const uint32_t* const keys[M], uint32_t n1[M], uint32_t n2[M]) {
  uint32_t a[M], b[M];
  for (int j = 0; j < M; ++j) {
    a[j] = n1[j];
    b[j] = n2[j];
  }
  static constexpr int kOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                     0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
  for (int r = 0; r < 32; r += 2) {
    for (int j = 0; j < M; ++j) b[j] ^= F(s, a[j] + keys[j][kOrder[r]]);
    for (int j = 0; j < M; ++j) a[j] ^= F(s, b[j] + keys[j][kOrder[r + 1]]);
  }
  for (int j = 0; j < M; ++j) {
    n1[j] = b[j];
    n2[j] = a[j];
  }
}

template void GostEncryptBlocks<4>(const TGostSBox&, const uint32_t* const[4], uint32_t[4], uint32_t[4]);

bool GostEncryptECB(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view sboxHex,
                    std::string_view keyHex) {
  return Ecb(true, n, in, out, sboxHex, keyHex);
}

bool GostDecryptECB(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view sboxHex,
                    std::string_view keyHex) {
  return Ecb(false, n, in, out, sboxHex, keyHex);
}

bool GostEncryptGamma(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view keyHex,
                      std::string_view sboxHex, std::string_view syncHex) {
  return Gamma(true, n, in, out, keyHex, sboxHex, syncHex);
}

bool GostDecryptGamma(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view keyHex,
                      std::string_view sboxHex, std::string_view syncHex) {
  return Gamma(false, n, in, out, keyHex, sboxHex, syncHex);
}

}  // namespace kv::crypto
