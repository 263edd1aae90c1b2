#include "crypto/long_mod_core.h"

#include <bit>
#include <cstring>

namespace kv::crypto {

// Knuth's algorithm D, keeping only the remainder. The divisor is normalised by a shift so that its
// top digit has its high bit set; the remainder is shifted back at the end.
void ModWords(const uint32_t* u, std::size_t lu, const uint32_t* v, std::size_t lv, uint32_t* r) {
  uint32_t un[kMaxModDigits + 1];
  uint32_t vn[kMaxModDigits];
  while (lu > 0 && u[lu - 1] == 0) --lu;
  while (lv > 0 && v[lv - 1] == 0) --lv;
  if (lv == 0 || lu > kMaxModDigits || lv > kMaxModDigits) {
    if (lv) std::memset(r, 0, lv * sizeof(uint32_t));
    return;
  }
  if (lu < lv) {
    uint32_t tmp[kMaxModDigits] = {};
    std::memcpy(tmp, u, lu * sizeof(uint32_t));
    std::memcpy(r, tmp, lv * sizeof(uint32_t));
    return;
  }
  if (lv == 1) {
    uint64_t rem = 0;
    for (std::size_t i = lu; i-- > 0;) rem = ((rem << 32) | u[i]) % v[0];
    r[0] = static_cast<uint32_t>(rem);
    return;
  }
  const int s = std::countl_zero(v[lv - 1]);
  for (std::size_t i = lv - 1; i > 0; --i) {
    vn[i] = s ? (v[i] << s) | (v[i - 1] >> (32 - s)) : v[i];
  }
  vn[0] = v[0] << s;
  un[lu] = s ? u[lu - 1] >> (32 - s) : 0;
  for (std::size_t i = lu - 1; i > 0; --i) {
    un[i] = s ? (u[i] << s) | (u[i - 1] >> (32 - s)) : u[i];
  }
  un[0] = u[0] << s;

  const uint64_t vtop = vn[lv - 1], vnext = vn[lv - 2];
  for (std::size_t j = lu - lv + 1; j-- > 0;) {
    const uint64_t num = (static_cast<uint64_t>(un[j + lv]) << 32) | un[j + lv - 1];
    uint64_t qhat = num / vtop;
    uint64_t rhat = num % vtop;
    while (qhat >= (1ull << 32) || qhat * vnext > ((rhat << 32) | un[j + lv - 2])) {
      --qhat;
      rhat += vtop;
      if (rhat >= (1ull << 32)) break;
    }
    // un[j..j+lv] -= qhat * vn
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (std::size_t i = 0; i < lv; ++i) {
      const uint64_t p = qhat * vn[i] + carry;
      carry = p >> 32;
      const int64_t t = static_cast<int64_t>(un[i + j]) - static_cast<int64_t>(p & 0xffffffffu) - borrow;
      un[i + j] = static_cast<uint32_t>(t);
      borrow = t < 0;
    }
    const int64_t t = static_cast<int64_t>(un[j + lv]) - static_cast<int64_t>(carry) - borrow;
    un[j + lv] = static_cast<uint32_t>(t);
    if (t < 0) {
      // qhat was one too large: add the divisor back.
      uint64_t c = 0;
      for (std::size_t i = 0; i < lv; ++i) {
        c += static_cast<uint64_t>(un[i + j]) + vn[i];
        un[i + j] = static_cast<uint32_t>(c);
        c >>= 32;
      }
      un[j + lv] += static_cast<uint32_t>(c);
    }
  }
  for (std::size_t i = 0; i < lv; ++i) {
    r[i] = s ? (un[i] >> s) | (un[i + 1] << (32 - s)) : un[i];
  }
}

}  // namespace kv::crypto
