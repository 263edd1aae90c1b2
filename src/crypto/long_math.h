#pragma once
// Fixed-capacity unsigned integers for the signature schemes. One design, two capacities
// (NewLmath32.h and LMath32.h). A number is an array of 32-bit words: word 0 is the count of
// significant digits, words 1..N the digits in base 2^32, least significant first; every word
// above the count is zero. Nothing allocates; a zero divisor, A < B in a subtraction or a result
// beyond the capacity are the caller's to avoid (the results are then wrong, never out of bounds).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/long_mod_core.h"
#include "crypto/mont_pow.h"

namespace kv::crypto {

template <std::size_t N>
struct TLongNumOf {
  static constexpr std::size_t kCapacity = N;
  std::array<uint32_t, N + 1> w{};

  uint32_t Count() const { return w[0]; }
  uint32_t Digit(std::size_t i) const { return w[i]; }  // 1-based, as stored
  bool IsZero() const { return w[0] == 0; }
  bool operator==(const TLongNumOf&) const = default;
};

namespace detail {
template <std::size_t N>
inline void Clamp(TLongNumOf<N>& a) {
  if (a.w[0] > N) a.w[0] = N;
}
}  // namespace detail

// Lowers the count while the top digit is zero; zero ends with count 0.
template <std::size_t N>
void LongNormalize(TLongNumOf<N>& a) {
  detail::Clamp(a);
  while (a.w[0] > 0 && a.w[a.w[0]] == 0) --a.w[0];
}

// A number from k words (least significant first), normalised. Words past the capacity are dropped.
template <std::size_t N>
void LongFromWords(std::span<const uint32_t> words, TLongNumOf<N>& out) {
  out = TLongNumOf<N>{};
  const std::size_t k = std::min(words.size(), N);
  for (std::size_t i = 0; i < k; ++i) out.w[i + 1] = words[i];
  out.w[0] = static_cast<uint32_t>(k);
  LongNormalize(out);
}

// Digits 1..k into the k words (digits above the count are zero).
template <std::size_t N>
void LongToWords(const TLongNumOf<N>& a, std::span<uint32_t> words) {
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = (i < N) ? a.w[i + 1] : 0;
}

// -1, 0 or 1 for A < B, A = B, A > B. The counts decide first.
template <std::size_t N>
int LongCompare(const TLongNumOf<N>& a, const TLongNumOf<N>& b) {
  if (a.w[0] != b.w[0]) return a.w[0] < b.w[0] ? -1 : 1;
  for (std::size_t i = std::min<std::size_t>(a.w[0], N); i >= 1; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

// R = A + B. R may be A.
template <std::size_t N>
void LongAdd(const TLongNumOf<N>& a, const TLongNumOf<N>& b, TLongNumOf<N>& r) {
  const std::size_t n = std::min<std::size_t>(std::max(a.w[0], b.w[0]), N);
  TLongNumOf<N> t;
  uint64_t carry = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    carry += static_cast<uint64_t>(a.w[i]) + b.w[i];
    t.w[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  t.w[0] = static_cast<uint32_t>(n);
  if (carry && n < N) {
    t.w[n + 1] = 1;
    t.w[0] = static_cast<uint32_t>(n + 1);
  }
  r = t;
}

// R = A - B over A's count with borrow, normalised; requires A >= B. R may be A.
template <std::size_t N>
void LongSub(const TLongNumOf<N>& a, const TLongNumOf<N>& b, TLongNumOf<N>& r) {
  const std::size_t n = std::min<std::size_t>(a.w[0], N);
  TLongNumOf<N> t;
  int64_t borrow = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    int64_t d = static_cast<int64_t>(a.w[i]) - b.w[i] - borrow;
    borrow = d < 0;
    t.w[i] = static_cast<uint32_t>(d);
  }
  t.w[0] = static_cast<uint32_t>(n);
  LongNormalize(t);
  r = t;
}

// R = A * B (schoolbook, into a temporary). R may be A or B.
template <std::size_t N>
void LongMul(const TLongNumOf<N>& a, const TLongNumOf<N>& b, TLongNumOf<N>& r) {
  const std::size_t la = std::min<std::size_t>(a.w[0], N), lb = std::min<std::size_t>(b.w[0], N);
  TLongNumOf<N> t;
  if (la == 0 || lb == 0) {
    r = t;
    return;
  }
  // Digits past the capacity are dropped rather than written out of bounds.
  for (std::size_t i = 1; i <= lb; ++i) {
    uint64_t carry = 0;
    const uint64_t bi = b.w[i];
    for (std::size_t j = 1; j <= la && i + j - 1 <= N; ++j) {
      carry += bi * a.w[j] + t.w[i + j - 1];
      t.w[i + j - 1] = static_cast<uint32_t>(carry);
      carry >>= 32;
    }
    if (i + la <= N) t.w[i + la] = static_cast<uint32_t>(carry);
  }
  t.w[0] = static_cast<uint32_t>(std::min(la + lb, N));
  LongNormalize(t);
  r = t;
}

// R = A * w.
template <std::size_t N>
void LongMulWord(const TLongNumOf<N>& a, uint32_t w, TLongNumOf<N>& r) {
  const std::size_t la = std::min<std::size_t>(a.w[0], N);
  TLongNumOf<N> t;
  if (la == 0 || w == 0) {
    r = t;
    return;
  }
  uint64_t carry = 0;
  for (std::size_t j = 1; j <= la; ++j) {
    carry += static_cast<uint64_t>(a.w[j]) * w;
    t.w[j] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  t.w[0] = static_cast<uint32_t>(la);
  if (carry && la < N) {
    t.w[la + 1] = static_cast<uint32_t>(carry);
    t.w[0] = static_cast<uint32_t>(la + 1);
  }
  r = t;
}

// R = A div w (w non-zero; the remainder is dropped). A zero w gives zero.
template <std::size_t N>
void LongDivWord(const TLongNumOf<N>& a, uint32_t w, TLongNumOf<N>& r) {
  TLongNumOf<N> t;
  if (w == 0) {
    r = t;
    return;
  }
  const std::size_t la = std::min<std::size_t>(a.w[0], N);
  uint64_t rem = 0;
  for (std::size_t i = la; i >= 1; --i) {
    rem = (rem << 32) | a.w[i];
    t.w[i] = static_cast<uint32_t>(rem / w);
    rem %= w;
  }
  t.w[0] = static_cast<uint32_t>(la);
  LongNormalize(t);
  r = t;
}

// R = A mod M (M non-zero; a zero M leaves A). R may be A or M.
template <std::size_t N>
void LongMod(const TLongNumOf<N>& a, const TLongNumOf<N>& m, TLongNumOf<N>& r) {
  if (m.w[0] == 0 || LongCompare(m, a) > 0) {
    r = a;
    return;
  }
  TLongNumOf<N> t;
  ModWords(&a.w[1], a.w[0], &m.w[1], m.w[0], &t.w[1]);
  t.w[0] = m.w[0];
  LongNormalize(t);
  r = t;
}

// R = A >> 1, in place.
template <std::size_t N>
void LongShr1(TLongNumOf<N>& a) {
  const std::size_t n = std::min<std::size_t>(a.w[0], N);
  for (std::size_t i = 1; i <= n; ++i) {
    a.w[i] = (a.w[i] >> 1) | (i < n ? (a.w[i + 1] << 31) : 0);
  }
  LongNormalize(a);
}

// R = A^E mod M. E = 0 gives 1 whatever M is; a zero M gives zero. R may be A or E, not M.
// An odd M (every modulus of the signature schemes) runs on Montgomery multiplication with
// 64-bit limbs; an even M on binary exponentiation. Both give the one value of A^E mod M.
template <std::size_t N>
void LongPowMod(const TLongNumOf<N>& a, const TLongNumOf<N>& e, const TLongNumOf<N>& m,
                TLongNumOf<N>& r) {
  TLongNumOf<N> t;
  if (e.w[0] == 0) {
    t.w[0] = 1;
    t.w[1] = 1;
    r = t;
    return;
  }
  if (m.w[0] == 0) {
    r = t;
    return;
  }
  TLongNumOf<N> base;
  LongMod(a, m, base);
  if (m.w[1] & 1) {
    PowModOdd(&base.w[1], base.w[0], &e.w[1], e.w[0], &m.w[1], m.w[0], &t.w[1]);
    t.w[0] = m.w[0];
    LongNormalize(t);
    r = t;
    return;
  }
  TLongNumOf<N> x = e;
  t.w[0] = 1;
  t.w[1] = 1;
  LongMod(t, m, t);
  while (x.w[0] != 0) {
    if (x.w[1] & 1) {
      LongMul(t, base, t);
      LongMod(t, m, t);
    }
    LongShr1(x);
    LongMul(base, base, base);
    LongMod(base, m, base);
  }
  r = t;
}

template <std::size_t N>
inline const TLongNumOf<N> kLongZero{};
template <std::size_t N>
inline const TLongNumOf<N> kLongOne = [] {
  TLongNumOf<N> n;
  n.w[0] = 1;
  n.w[1] = 1;
  return n;
}();
template <std::size_t N>
inline const TLongNumOf<N> kLongTwo = [] {
  TLongNumOf<N> n;
  n.w[0] = 1;
  n.w[1] = 2;
  return n;
}();
template <std::size_t N>
inline const TLongNumOf<N> kLongBase = [] {
  TLongNumOf<N> n;
  n.w[0] = 2;
  n.w[2] = 1;
  return n;
}();

}  // namespace kv::crypto
