#include "crypto/mont_pow.h"

#include <cstring>

#include "crypto/long_mod_core.h"

namespace kv::crypto {
namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

constexpr std::size_t kMaxLimbs = 33;

// A modulus with its Montgomery constants. NL > 0 fixes the limb count at compile time so that the
// loops of the common sizes (512 and 1024 bits) unroll; NL = 0 takes it at run time.
template <std::size_t NL>
struct Mont {
  std::size_t n;
  u64 m[kMaxLimbs];
  u64 minv;  // -m^-1 mod 2^64
  u64 r2[kMaxLimbs];

  std::size_t Limbs() const { return NL ? NL : n; }

  // t = a * b * 2^(-64n) mod m, for a, b < m. t may not alias a or b.
  void Mul(const u64* a, const u64* b, u64* out) const {
    const std::size_t L = Limbs();
    u64 t[kMaxLimbs + 2] = {};
    for (std::size_t i = 0; i < L; ++i) {
      u64 c = 0;
      const u64 bi = b[i];
      for (std::size_t j = 0; j < L; ++j) {
        u128 p = static_cast<u128>(a[j]) * bi + t[j] + c;
        t[j] = static_cast<u64>(p);
        c = static_cast<u64>(p >> 64);
      }
      u128 s = static_cast<u128>(t[L]) + c;
      t[L] = static_cast<u64>(s);
      t[L + 1] = static_cast<u64>(s >> 64);
      const u64 q = t[0] * minv;
      u128 p = static_cast<u128>(q) * m[0] + t[0];
      c = static_cast<u64>(p >> 64);
      for (std::size_t j = 1; j < L; ++j) {
        p = static_cast<u128>(q) * m[j] + t[j] + c;
        t[j - 1] = static_cast<u64>(p);
        c = static_cast<u64>(p >> 64);
      }
      s = static_cast<u128>(t[L]) + c;
      t[L - 1] = static_cast<u64>(s);
      t[L] = t[L + 1] + static_cast<u64>(s >> 64);
    }
    // out = t - m when t >= m, chosen by mask.
    u64 d[kMaxLimbs];
    u64 borrow = 0;
    for (std::size_t j = 0; j < L; ++j) {
      u128 x = static_cast<u128>(t[j]) - m[j] - borrow;
      d[j] = static_cast<u64>(x);
      borrow = static_cast<u64>(x >> 64) & 1;
    }
    // t >= m exactly when the top limb absorbs the borrow.
    const u64 keepT = 0 - static_cast<u64>(t[L] < borrow);
    for (std::size_t j = 0; j < L; ++j) out[j] = (t[j] & keepT) | (d[j] & ~keepT);
  }
};

void ToLimbs(const uint32_t* d, std::size_t ld, u64* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const u64 lo = 2 * i < ld ? d[2 * i] : 0;
    const u64 hi = 2 * i + 1 < ld ? d[2 * i + 1] : 0;
    out[i] = lo | (hi << 32);
  }
}

template <std::size_t NL>
void Pow(const Mont<NL>& mo, const uint32_t* a, std::size_t la, const uint32_t* e, std::size_t le,
         uint32_t* r, std::size_t lm) {
  const std::size_t L = mo.Limbs();
  u64 one[kMaxLimbs] = {1};
  u64 base[kMaxLimbs], am[kMaxLimbs], table[16][kMaxLimbs], acc[kMaxLimbs], tmp[kMaxLimbs];
  ToLimbs(a, la, base, L);
  mo.Mul(base, mo.r2, am);
  mo.Mul(mo.r2, one, table[0]);  // R mod m: one in Montgomery form
  std::memcpy(table[1], am, sizeof(u64) * L);
  for (int i = 2; i < 16; ++i) mo.Mul(table[i - 1], am, table[i]);
  std::memcpy(acc, table[0], sizeof(u64) * L);
  for (std::size_t w = le * 8; w-- > 0;) {
    for (int s = 0; s < 4; ++s) {
      mo.Mul(acc, acc, tmp);
      std::memcpy(acc, tmp, sizeof(u64) * L);
    }
    const unsigned bits = (e[w / 8] >> (4 * (w % 8))) & 15u;
    u64 sel[kMaxLimbs] = {};
    for (unsigned i = 0; i < 16; ++i) {
      const u64 mask = 0 - static_cast<u64>(i == bits);
      for (std::size_t j = 0; j < L; ++j) sel[j] |= table[i][j] & mask;
    }
    mo.Mul(acc, sel, tmp);
    std::memcpy(acc, tmp, sizeof(u64) * L);
  }
  mo.Mul(acc, one, tmp);
  for (std::size_t i = 0; i < lm; ++i) r[i] = static_cast<uint32_t>(tmp[i / 2] >> (32 * (i % 2)));
  std::memset(table, 0, sizeof(table));
  std::memset(acc, 0, sizeof(acc));
  std::memset(base, 0, sizeof(base));
}

// The set-up of a modulus costs a division of 2^(128n); the three exponentiations of a
// verification and every signing share one modulus, so the last one is kept per thread.
template <std::size_t NL>
const Mont<NL>& Prepare(const uint32_t* m32, std::size_t lm, std::size_t n) {
  thread_local Mont<NL> cache{};
  thread_local uint32_t cachedModulus[2 * kMaxLimbs] = {};
  thread_local std::size_t cachedLen = 0;
  if (cachedLen == lm && std::memcmp(cachedModulus, m32, lm * sizeof(uint32_t)) == 0) return cache;
  cache.n = n;
  ToLimbs(m32, lm, cache.m, n);
  u64 inv = 1;  // Newton: inv = m0^-1 mod 2^64
  for (int i = 0; i < 7; ++i) inv *= 2 - cache.m[0] * inv;
  cache.minv = 0 - inv;
  uint32_t u[4 * kMaxLimbs + 1] = {};
  u[4 * n] = 1;
  uint32_t r2[2 * kMaxLimbs] = {};
  ModWords(u, 4 * n + 1, m32, lm, r2);
  ToLimbs(r2, lm, cache.r2, n);
  std::memcpy(cachedModulus, m32, lm * sizeof(uint32_t));
  cachedLen = lm;
  return cache;
}

}  // namespace

void PowModOdd(const uint32_t* a, std::size_t la, const uint32_t* e, std::size_t le, const uint32_t* m,
               std::size_t lm, uint32_t* r) {
  std::memset(r, 0, lm * sizeof(uint32_t));
  if (lm == 0 || lm > 2 * kMaxLimbs || le > 2 * kMaxLimbs || la > lm) return;
  if (lm == 1 && m[0] == 1) return;  // everything is 0 mod 1
  const std::size_t n = (lm + 1) / 2;
  if (n == 16) {
    Pow(Prepare<16>(m, lm, n), a, la, e, le, r, lm);
  } else if (n == 8) {
    Pow(Prepare<8>(m, lm, n), a, la, e, le, r, lm);
  } else {
    Pow(Prepare<0>(m, lm, n), a, la, e, le, r, lm);
  }
}

}  // namespace kv::crypto
