#include "crypto/gost_sign.h"

#include <array>
#include <bit>

#include "crypto/NewRnd32.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign_core.h"

namespace kv::crypto {
namespace {

constexpr std::size_t kPDigits = 256, kQDigits = 64;

bool ReadNumber(std::string_view hex, std::size_t digits, TLongNum& out) {
  std::array<uint32_t, kNewLmathCapacity> w{};
  if (hex.size() != digits || !HexToWords(hex, std::span<uint32_t>(w.data(), digits / 8))) return false;
  LongFromWords(std::span<const uint32_t>(w.data(), digits / 8), out);
  w.fill(0);
  return true;
}

std::string NumberToHex(const TLongNum& n, std::size_t digits) {
  std::array<uint32_t, kNewLmathCapacity> w{};
  LongToWords(n, std::span<uint32_t>(w.data(), digits / 8));
  std::string s = WordsToHex(std::span<const uint32_t>(w.data(), digits / 8));
  w.fill(0);
  return s;
}

void SubOne(TLongNum& k) { LongSub(k, LongOne, k); }

}  // namespace

void WipeLong(TLongNum& n) {
  volatile uint32_t* w = n.w.data();
  for (std::size_t i = 0; i < n.w.size(); ++i) w[i] = 0;
}

bool LoadGostDomain(std::string_view p, std::string_view q, std::string_view a, std::size_t pDigits,
                    std::size_t qDigits, TGostDomain& out) {
  TGostDomain d;
  // The built-in values are read at their own length, whatever length the caller works at.
  const bool ok = (p.empty() ? ReadNumber(kGostP, kPDigits, d.p) : ReadNumber(p, pDigits, d.p)) &&
                  (q.empty() ? ReadNumber(kGostQ, kQDigits, d.q) : ReadNumber(q, qDigits, d.q)) &&
                  (a.empty() ? ReadNumber(kGostA, kPDigits, d.a) : ReadNumber(a, pDigits, d.a));
  if (!ok) return false;
  TLongNum three;
  three.w[0] = 1;
  three.w[1] = 3;
  if (LongCompare(d.p, three) < 0 || LongCompare(d.q, LongTwo) < 0) return false;
  out = d;
  return true;
}

void RandomBelow(const TLongNum& q, TLongNum& out) {
  const std::size_t n = q.w[0];
  const uint32_t topMask = ~0u >> std::countl_zero(q.w[n]);
  std::array<uint32_t, kNewLmathCapacity> w{};
  for (;;) {
    RandomWords(std::span<uint32_t>(w.data(), n));
    w[n - 1] &= topMask;
    LongFromWords(std::span<const uint32_t>(w.data(), n), out);
    if (!out.IsZero() && LongCompare(out, q) < 0) break;
  }
  w.fill(0);
}

void GostSignNumbers(const TGostDomain& d, const TLongNum& hIn, const TLongNum& x, TLongNum& k,
                     TLongNum& r, TLongNum& s) {
  TLongNum h, t, u;
  LongMod(hIn, d.q, h);
  if (h.IsZero()) h = LongOne;
  for (;;) {
    if (k.IsZero()) RandomBelow(d.q, k);
    LongPowMod(d.a, k, d.p, t);
    LongMod(t, d.q, r);
    if (r.IsZero()) {
      SubOne(k);
      continue;
    }
    LongMul(x, r, t);
    LongMul(k, h, u);
    LongAdd(t, u, t);
    LongMod(t, d.q, s);
    if (s.IsZero()) {
      SubOne(k);
      continue;
    }
    break;
  }
  WipeLong(k);
  WipeLong(t);
  WipeLong(u);
}

bool GostVerifyNumbers(const TGostDomain& d, const TLongNum& hIn, const TLongNum& y, const TLongNum& r,
                       const TLongNum& s) {
  if (r.IsZero() || s.IsZero() || LongCompare(r, d.q) >= 0 || LongCompare(s, d.q) >= 0) return false;
  // A public key of 1 (or of any order but q) would let anyone forge.
  if (LongCompare(y, LongTwo) < 0 || LongCompare(y, d.p) >= 0) return false;
  TLongNum t;
  LongPowMod(y, d.q, d.p, t);
  if (!(t == LongOne)) return false;

  TLongNum h, v, qm2, z1, z2, w1, w2, u;
  LongMod(hIn, d.q, h);
  if (h.IsZero()) h = LongOne;
  LongSub(d.q, LongTwo, qm2);
  LongPowMod(h, qm2, d.q, v);
  LongMul(s, v, t);
  LongMod(t, d.q, z1);
  LongSub(d.q, r, t);
  LongMul(t, v, t);
  LongMod(t, d.q, z2);
  LongPowMod(d.a, z1, d.p, w1);
  LongPowMod(y, z2, d.p, w2);
  LongMul(w1, w2, t);
  LongMod(t, d.p, u);
  LongMod(u, d.q, u);
  return u == r;
}

bool GostGenKeys(std::string_view p, std::string_view q, std::string_view a, std::string& publicKeyHex,
                 std::string& secretKeyHex) {
  TGostDomain d;
  if (!LoadGostDomain(p, q, a, kPDigits, kQDigits, d)) return false;
  TLongNum x, y;
  RandomBelow(d.q, x);
  LongPowMod(d.a, x, d.p, y);
  publicKeyHex = NumberToHex(y, kPDigits);
  secretKeyHex = NumberToHex(x, kQDigits);
  WipeLong(x);
  return true;
}

bool GostSign(std::string_view hashHex, std::string_view secretKeyHex, std::string_view p,
              std::string_view q, std::string_view a, std::string& signatureHex) {
  TGostDomain d;
  TLongNum h, x, k, r, s;
  if (!ReadNumber(hashHex, kQDigits, h) || !ReadNumber(secretKeyHex, kQDigits, x) ||
      !LoadGostDomain(p, q, a, kPDigits, kQDigits, d)) {
    WipeLong(x);
    return false;
  }
  RandomBelow(d.q, k);
  GostSignNumbers(d, h, x, k, r, s);
  WipeLong(x);
  signatureHex = NumberToHex(r, kQDigits) + NumberToHex(s, kQDigits);
  return true;
}

bool GostVerify(std::string_view hashHex, std::string_view publicKeyHex, std::string_view signatureHex,
                std::string_view p, std::string_view q, std::string_view a, bool& valid) {
  TGostDomain d;
  TLongNum h, y, r, s;
  if (signatureHex.size() != 2 * kQDigits) return false;
  if (!ReadNumber(hashHex, kQDigits, h) || !ReadNumber(publicKeyHex, kPDigits, y) ||
      !ReadNumber(signatureHex.substr(0, kQDigits), kQDigits, r) ||
      !ReadNumber(signatureHex.substr(kQDigits), kQDigits, s) ||
      !LoadGostDomain(p, q, a, kPDigits, kQDigits, d)) {
    return false;
  }
  valid = GostVerifyNumbers(d, h, y, r, s);
  return true;
}

std::string RandomKeyHex() {
  std::array<uint32_t, 8> w{};
  RandomWords(w);
  std::string s = WordsToHex(w);
  volatile uint32_t* v = w.data();
  for (int i = 0; i < 8; ++i) v[i] = 0;
  return s;
}

}  // namespace kv::crypto
