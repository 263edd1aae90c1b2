#include "crypto/records/old_verify.h"

#include "core/util.h"
#include "crypto/LMath32.h"
#include "crypto/gost_hash.h"
#include "crypto/gost_params.h"

#include <algorithm>
#include <span>

namespace kv::crypto::records {

using lmath32::TLongNum;

namespace {

TLongNum FromHex(std::string_view hex) {
  std::array<uint32_t, kOldWords> w{};
  const std::size_t n = hex.size() / 8;
  HexToWords(hex, std::span<uint32_t>(w.data(), n));
  TLongNum out;
  LongFromWords(std::span<const uint32_t>(w.data(), n), out);
  return out;
}

struct OldDomain {
  TLongNum p = FromHex(kOldGostP), q = FromHex(kOldGostQ), a = FromHex(kOldGostA);
};

const OldDomain& Domain() {
  static const OldDomain d;
  return d;
}

// Whether y lies in 2 .. p - 1 and is of order q (y^q mod p = 1): the only keys a holder of a
// secret x can have. Any other value (p - 1 among them) lets anyone forge. The last key's answer
// is kept, since a batch of records mostly carries one signer's key.
bool IsProperOldKey(const uint32_t keyWords[kOldWords], const TLongNum& y) {
  thread_local std::array<uint32_t, kOldWords> lastKey{};
  thread_local bool lastValid = false, haveLast = false;
  if (haveLast && std::equal(lastKey.begin(), lastKey.end(), keyWords)) return lastValid;
  const OldDomain& d = Domain();
  bool valid = LongCompare(y, lmath32::LongTwo) >= 0 && LongCompare(y, d.p) < 0;
  if (valid) {
    TLongNum t;
    LongPowMod(y, d.q, d.p, t);
    valid = t == lmath32::LongOne;
  }
  std::copy(keyWords, keyWords + kOldWords, lastKey.begin());
  lastValid = valid;
  haveLast = true;
  return valid;
}

}  // namespace

bool OldVerifySign(std::size_t length, const uint8_t* text, const uint32_t keyWords[kOldWords],
                   const uint32_t signWords[kOldWords]) {
  const OldDomain& d = Domain();
  TLongNum s, r, y;
  LongFromWords(std::span<const uint32_t>(signWords, 8), s);
  LongFromWords(std::span<const uint32_t>(signWords + 8, 8), r);
  LongFromWords(std::span<const uint32_t>(keyWords, kOldWords), y);
  if (r.IsZero() || s.IsZero() || LongCompare(s, d.q) >= 0 || LongCompare(r, d.q) >= 0) return false;
  if (!IsProperOldKey(keyWords, y)) return false;

  uint32_t digest[8];
  static const uint8_t kEmpty = 0;
  OldGostHash(length, length ? text : &kEmpty, digest);
  TLongNum h, v, t, z1, z2, w1, w2, u, qm2;
  LongFromWords(std::span<const uint32_t>(digest, 8), h);
  LongMod(h, d.q, h);
  if (h.IsZero()) h = lmath32::LongOne;
  LongSub(d.q, lmath32::LongTwo, qm2);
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

std::optional<std::array<uint32_t, kOldWords>> OldBufferWords(const QString& hex) {
  if (hex.size() > 2 * kOldBufferBytes) return std::nullopt;
  const auto bytes = core::HexStrToBuf(hex);
  if (!bytes || bytes->size() > kOldBufferBytes) return std::nullopt;
  std::array<uint8_t, kOldBufferBytes> buf{};
  std::copy(bytes->begin(), bytes->end(), buf.begin());
  std::array<uint32_t, kOldWords> w{};
  for (int i = 0; i < kOldWords; ++i)
    w[size_t(i)] = uint32_t(buf[size_t(4 * i)]) | uint32_t(buf[size_t(4 * i + 1)]) << 8 |
                   uint32_t(buf[size_t(4 * i + 2)]) << 16 | uint32_t(buf[size_t(4 * i + 3)]) << 24;
  return w;
}

bool OldVerifyHex(const QByteArray& text, const QString& publicKeyHex, const QString& signatureHex) {
  const auto key = OldBufferWords(publicKeyHex);
  const auto sign = OldBufferWords(signatureHex);
  if (!key || !sign) return false;
  return OldVerifySign(std::size_t(text.size()), reinterpret_cast<const uint8_t*>(text.constData()), key->data(),
                       sign->data());
}

}  // namespace kv::crypto::records
