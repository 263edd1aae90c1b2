#include "crypto/gost_hash.h"

#include "crypto/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#endif

#include "crypto/gost_cipher.h"
#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

// C3 of the key schedule as four little-endian 64-bit parts; C2 and C4 are zero.
constexpr uint64_t kC3[4] = {0xff00ff00ff00ff00ull, 0x00ff00ff00ff00ffull, 0xff0000ff00ffff00ull,
                             0xff00ffff000000ffull};

inline uint64_t Load64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe(p)) | (static_cast<uint64_t>(LoadLe(p + 4)) << 32);
}

// A: y1|y2|y3|y4 (y1 = bytes 0-7, the low part) -> y2|y3|y4|(y1 xor y2).
inline void TransformA(uint64_t y[4]) {
  const uint64_t t = y[0] ^ y[1];
  y[0] = y[1];
  y[1] = y[2];
  y[2] = y[3];
  y[3] = t;
}

// P: input byte 8i + k moves to output byte 4k + i, so key word k gathers byte k of each part:
// a transposition of the 4 x 8 bytes, done as two rounds of byte and word interleaving.
inline void TransformP(const uint64_t w[4], uint32_t key[8]) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
  const __m128i t0 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(w[0])),
                                       _mm_cvtsi64_si128(static_cast<long long>(w[1])));
  const __m128i t1 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(w[2])),
                                       _mm_cvtsi64_si128(static_cast<long long>(w[3])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key), _mm_unpacklo_epi16(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 4), _mm_unpackhi_epi16(t0, t1));
#else
  for (int k = 0; k < 8; ++k) {
    key[k] = static_cast<uint32_t>((w[0] >> (8 * k)) & 0xff) |
             (static_cast<uint32_t>((w[1] >> (8 * k)) & 0xff) << 8) |
             (static_cast<uint32_t>((w[2] >> (8 * k)) & 0xff) << 16) |
             (static_cast<uint32_t>((w[3] >> (8 * k)) & 0xff) << 24);
  }
#endif
}

// The final mixing of the step function, H' = psi^61(H xor psi(M xor psi^12(S))), where psi shifts
// the sixteen 16-bit words of a block down by one and puts in as the new top word the xor of words
// 0, 1, 2, 3, 12 and 15. Every psi^k is linear in the words, so H' = psi^61(H) xor psi^62(M) xor
// psi^74(S), and each output word is the xor of fixed input words. The table holds, for each of
// the 48 input words (S, then M, then H), the 0xffff masks of the output words it goes into.
constexpr int kMixInputs = 48;
struct TMixTable {
  uint16_t rows[kMixInputs][16];
};

// Which input words make each word after k shifts, as bit sets over the 16 input words.
constexpr std::array<uint16_t, 16> PsiPower(int k) {
  std::array<uint16_t, 16> w{};
  for (int i = 0; i < 16; ++i) w[i] = static_cast<uint16_t>(1u << i);
  for (int step = 0; step < k; ++step) {
    const uint16_t top = w[0] ^ w[1] ^ w[2] ^ w[3] ^ w[12] ^ w[15];
    for (int i = 0; i < 15; ++i) w[i] = w[i + 1];
    w[15] = top;
  }
  return w;
}

constexpr TMixTable MakeMixTable() {
  TMixTable t{};
  const std::array<uint16_t, 16> powers[3] = {PsiPower(74), PsiPower(62), PsiPower(61)};
  for (int part = 0; part < 3; ++part)
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) t.rows[16 * part + i][j] = (powers[part][j] >> i) & 1 ? 0xffff : 0;
  return t;
}

constexpr TMixTable kMixTable = MakeMixTable();

// The step function f(H, M), H replaced in place.
void Step(const TGostSBox& sbox, uint8_t h[32], const uint8_t m[32]) {
  uint32_t keys[4][8];
  uint64_t u[4], v[4], w[4];
  for (int i = 0; i < 4; ++i) {
    u[i] = Load64(h + 8 * i);
    v[i] = Load64(m + 8 * i);
    w[i] = u[i] ^ v[i];
  }
  TransformP(w, keys[0]);
  for (int j = 1; j < 4; ++j) {
    TransformA(u);
    if (j == 2) {
      for (int i = 0; i < 4; ++i) u[i] ^= kC3[i];
    }
    TransformA(v);
    TransformA(v);
    for (int i = 0; i < 4; ++i) w[i] = u[i] ^ v[i];
    TransformP(w, keys[j]);
  }

  // The four parts of H are encrypted side by side, each with its own key.
  uint32_t n1[4], n2[4];
  for (int i = 0; i < 4; ++i) {
    n1[i] = LoadLe(h + 8 * i);
    n2[i] = LoadLe(h + 8 * i + 4);
  }
  const uint32_t* const keyRows[4] = {keys[0], keys[1], keys[2], keys[3]};
  GostEncryptBlocks<4>(sbox, keyRows, n1, n2);
  uint16_t in[kMixInputs];
  for (int i = 0; i < 4; ++i) {
    in[4 * i] = static_cast<uint16_t>(n1[i]);
    in[4 * i + 1] = static_cast<uint16_t>(n1[i] >> 16);
    in[4 * i + 2] = static_cast<uint16_t>(n2[i]);
    in[4 * i + 3] = static_cast<uint16_t>(n2[i] >> 16);
  }
  for (int i = 0; i < 16; ++i) {
    in[16 + i] = static_cast<uint16_t>(m[2 * i] | (m[2 * i + 1] << 8));
    in[32 + i] = static_cast<uint16_t>(h[2 * i] | (h[2 * i + 1] << 8));
  }
  uint16_t out[16] = {};
  for (int i = 0; i < kMixInputs; ++i) {
    const uint16_t word = in[i];
    const uint16_t* const row = kMixTable.rows[i];
    for (int j = 0; j < 16; ++j) out[j] ^= word & row[j];
  }
  for (int i = 0; i < 16; ++i) {
    h[2 * i] = static_cast<uint8_t>(out[i]);
    h[2 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
  }
}

}  // namespace

void GostHashWords(const TGostSBox& sbox, const uint8_t* message, std::size_t length, const uint8_t* tail,
                   std::size_t tailLength, const uint32_t start[8], uint32_t digest[8]) {
  uint8_t h[32], sum[32], len[32] = {}, block[32];
  for (int i = 0; i < 8; ++i) StoreLe(h + 4 * i, start[i]);
  uint64_t sumParts[4] = {};  // the sum of the blocks mod 2^256
  auto addToSum = [&sumParts](const uint8_t* m) {
    unsigned __int128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      carry += static_cast<unsigned __int128>(sumParts[i]) + Load64(m + 8 * i);
      sumParts[i] = static_cast<uint64_t>(carry);
      carry >>= 64;
    }
  };
  const std::size_t total = length + tailLength;
  // Every block but the last is a whole one; the blocks that lie in the message are read where
  // they are, the one across the end of it is gathered with the tail.
  std::size_t at = 0;
  while (total - at > 32 && length - at >= 32) {
    addToSum(message + at);
    Step(sbox, h, message + at);
    at += 32;
  }
  while (true) {
    const std::size_t n = std::min<std::size_t>(32, total - at);
    std::memset(block, 0, 32);
    for (std::size_t i = 0; i < n; ++i) block[i] = at + i < length ? message[at + i] : tail[at + i - length];
    addToSum(block);
    Step(sbox, h, block);
    at += n;
    if (at >= total) break;
  }
  // The length in bits as a 256-bit little-endian number (a size_t holds at most 64 bits of it
  // after the multiplication by 8, so three bits spill into the next byte).
  const uint64_t bitsLow = static_cast<uint64_t>(total) << 3;
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bitsLow >> (8 * i));
  len[8] = static_cast<uint8_t>(static_cast<uint64_t>(total) >> 61);
  Step(sbox, h, len);
  for (int i = 0; i < 32; ++i) sum[i] = static_cast<uint8_t>(sumParts[i / 8] >> (8 * (i % 8)));
  Step(sbox, h, sum);
  for (int i = 0; i < 8; ++i) digest[i] = LoadLe(h + 4 * i);
  // The gathered block may hold the end of a password.
  volatile uint8_t* wipe = block;
  for (int i = 0; i < 32; ++i) wipe[i] = 0;
}

void GostHashWords(const TGostSBox& sbox, const uint8_t* message, std::size_t length,
                   const uint32_t start[8], uint32_t digest[8]) {
  GostHashWords(sbox, message, length, nullptr, 0, start, digest);
}

bool GostHash(uint64_t lengthBits, const uint8_t* message, std::string_view sboxHex,
              std::string_view startHex, std::string& digestHex) {
  if (lengthBits == 0 || lengthBits % 8 != 0 || !message) return false;
  uint32_t start[8] = {};
  if (!startHex.empty() && (startHex.size() != 64 || !HexToWords(startHex, start))) return false;
  TGostSBox local;
  const TGostSBox* sbox = &DefaultSBox();
  if (!sboxHex.empty()) {
    if (!LoadSBox(sboxHex, local)) return false;
    sbox = &local;
  }
  uint32_t digest[8];
  GostHashWords(*sbox, message, static_cast<std::size_t>(lengthBits / 8), start, digest);
  digestHex = WordsToHex(digest);
  return true;
}

void OldGostHash(std::size_t length, const uint8_t* message, uint32_t digest[8]) {
  static const uint8_t kNothing[1] = {0};
  const uint32_t zero[8] = {};
  GostHashWords(DefaultSBox(), message ? message : kNothing, message ? length : 0, zero, digest);
}

}  // namespace kv::crypto
