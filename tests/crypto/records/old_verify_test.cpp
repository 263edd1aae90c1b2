// The old scheme: a 512-bit signature made here on the number-level core with the standard's
// example parameters, verified by the old verifier from the stored hex texts.

#include "crypto/records/old_verify.h"
#include "crypto/records/record_checks.h"
#include "old_sign_example.h"
#include "../gmp_bridge.h"

#include "crypto/gost_hash.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign_core.h"

#include <gtest/gtest.h>

#include <array>

namespace kv::crypto::records {
namespace {

TEST(OldVerify, ExampleSignatureVerifies) {
  const QByteArray text("Old record \xC0\xC1 text", 18);
  const OldExample e = MakeOldSignature(text);
  ASSERT_EQ(e.key.size(), 128);
  ASSERT_EQ(e.signature.size(), 128);
  EXPECT_TRUE(OldVerifyHex(text, e.key, e.signature));
  EXPECT_TRUE(OldVerifyHex(text, e.key.toLower(), e.signature.toLower()));
  // The record checks take a key of at most 128 digits as the old scheme.
  EXPECT_TRUE(VerifyWithSignerKey(text, e.key, e.signature));

  QByteArray changed = text;
  changed[3] = 'X';
  EXPECT_FALSE(OldVerifyHex(changed, e.key, e.signature));
  EXPECT_FALSE(OldVerifyHex(text + '\0', e.key, e.signature));  // no padding in this scheme
  QString sig = e.signature;
  sig[100] = sig[100] == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
  EXPECT_FALSE(OldVerifyHex(text, e.key, sig));
}

TEST(OldVerify, EmptyTextIsHashedLikeAnyOther) {
  const OldExample e = MakeOldSignature({});
  EXPECT_TRUE(OldVerifyHex({}, e.key, e.signature));
}

TEST(OldVerify, OversizeOrNonHexOrOutOfRangeFails) {
  const QByteArray text("abc");
  const OldExample e = MakeOldSignature(text);
  EXPECT_FALSE(OldVerifyHex(text, "00" + e.key, e.signature));           // longer than the buffer
  EXPECT_FALSE(OldVerifyHex(text, e.key, "00" + e.signature));
  EXPECT_FALSE(OldVerifyHex(text, e.key, QString(1000, 'F')));
  QString bad = e.signature;
  bad[5] = QLatin1Char('G');
  EXPECT_FALSE(OldVerifyHex(text, e.key, bad));
  EXPECT_FALSE(OldVerifyHex(text, e.key.mid(1), e.signature));           // odd length
  EXPECT_FALSE(VerifyWithSignerKey(text, QString(200, 'A'), e.signature));
  // s >= q, r >= q.
  const QString q = QString::fromLatin1(kOldGostQ.data(), qsizetype(kOldGostQ.size()));
  EXPECT_FALSE(OldVerifyHex(text, e.key, e.signature.left(64) + q));
  EXPECT_FALSE(OldVerifyHex(text, e.key, q + e.signature.mid(64)));
  // A key of 1 would accept forgeries.
  EXPECT_FALSE(OldVerifyHex(text, "01", e.signature));
}

// The old verification equation alone, without any check of the key: what a forger must satisfy.
// Computed with GMP, apart from the arithmetic under test.
bool PassesBareEquation(const TGostDomain& d, const TLongNum& h0, const TLongNum& y, const TLongNum& r,
                        const TLongNum& s) {
  using testing::Mpz;
  Mpz p, q, a, yy, rr, ss, h, v, e, z1, z2, u, w;
  testing::ToMpz(d.p, p);
  testing::ToMpz(d.q, q);
  testing::ToMpz(d.a, a);
  testing::ToMpz(y, yy);
  testing::ToMpz(r, rr);
  testing::ToMpz(s, ss);
  testing::ToMpz(h0, h);
  mpz_mod(h, h, q);
  if (mpz_sgn(h.v) == 0) mpz_set_ui(h, 1);
  mpz_invert(v, h, q);
  mpz_mul(z1, ss, v);
  mpz_mod(z1, z1, q);
  mpz_sub(e, q, rr);
  mpz_mul(z2, e, v);
  mpz_mod(z2, z2, q);
  mpz_powm(u, a, z1, p);
  mpz_powm(w, yy, z2, p);
  mpz_mul(u, u, w);
  mpz_mod(u, u, p);
  mpz_mod(u, u, q);
  return mpz_cmp(u, rr) == 0;
}

TLongNum TextHash(const QByteArray& text) {
  uint32_t digest[8];
  static const uint8_t kEmpty = 0;
  OldGostHash(std::size_t(text.size()), text.isEmpty() ? &kEmpty : reinterpret_cast<const uint8_t*>(text.constData()),
              digest);
  TLongNum h;
  LongFromWords(std::span<const uint32_t>(digest, 8), h);
  return h;
}

// A signature that the bare equation accepts under y = p - 1 for any text, made without any
// secret: with s = k*h, z1 = k, and y^z2 = 1 whenever z2 is even.
void ForgeForMinusOne(const TGostDomain& d, const TLongNum& h0, TLongNum& r, TLongNum& s) {
  TLongNum h, t, v, qm2, z2, k = Num("1234567890ABCDEF1234567890ABCDEF1234567890ABCDEF1234567890ABCDEF");
  LongMod(h0, d.q, h);
  if (h.IsZero()) h = LongOne;
  LongSub(d.q, LongTwo, qm2);
  LongPowMod(h, qm2, d.q, v);
  for (;;) {
    LongPowMod(d.a, k, d.p, t);
    LongMod(t, d.q, r);
    LongMul(k, h, t);
    LongMod(t, d.q, s);
    LongSub(d.q, r, t);
    LongMul(t, v, t);
    LongMod(t, d.q, z2);
    if (!r.IsZero() && !s.IsZero() && z2.w[0] > 0 && (z2.w[1] & 1) == 0) return;
    LongAdd(k, LongOne, k);
  }
}

TEST(OldVerify, OnlyKeysOfOrderQVerify) {
  TGostDomain d;
  ASSERT_TRUE(LoadGostDomain(kOldGostP, kOldGostQ, kOldGostA, 128, 64, d));
  const QByteArray text("Any text at all", 15);
  const TLongNum h = TextHash(text);
  TLongNum r, s, pMinusOne, t;
  ForgeForMinusOne(d, h, r, s);
  LongSub(d.p, LongOne, pMinusOne);
  const QString forged = QString::fromStdString(Hex(r, 8) + Hex(s, 8));
  ASSERT_TRUE(PassesBareEquation(d, h, pMinusOne, r, s));  // the forgery the order check stops

  const OldExample genuine = MakeOldSignature(text);
  // -y has order 2q: the genuine signature still satisfies the bare equation when z2 is even, so
  // the key would pass for its holder's signatures and for forgeries alike.
  const TLongNum y = Num(genuine.key.toStdString());
  TLongNum minusY, gr = Num(genuine.signature.left(64).toStdString()), gs = Num(genuine.signature.mid(64).toStdString());
  LongSub(d.p, y, minusY);
  ASSERT_TRUE(PassesBareEquation(d, h, minusY, gr, gs));
  LongPowMod(LongTwo, d.q, d.p, t);
  ASSERT_FALSE(t == LongOne);  // 2 is not of order q

  struct Case {
    const char* name;
    std::string key;
    QString signature;
    bool verifies;
  };
  const Case cases[] = {
      {"y = 0", std::string(128, '0'), forged, false},
      {"y = 1", std::string(127, '0') + "1", forged, false},
      {"y = p - 1", Hex(pMinusOne, 16), forged, false},
      {"y = p", std::string(kOldGostP), forged, false},
      {"y = 2 (wrong order)", std::string(127, '0') + "2", forged, false},
      {"y = p - genuine (order 2q)", Hex(minusY, 16), genuine.signature, false},
      {"genuine key", genuine.key.toStdString(), genuine.signature, true},
      {"genuine key, forged signature", genuine.key.toStdString(), forged, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OldVerifyHex(text, QString::fromStdString(c.key), c.signature), c.verifies) << c.name;
    // The record checks choose this scheme by the key's length and must answer the same.
    EXPECT_EQ(VerifyWithSignerKey(text, QString::fromStdString(c.key), c.signature), c.verifies) << c.name;
  }
  // Answers are per key, not kept from the key before.
  EXPECT_TRUE(OldVerifyHex(text, genuine.key, genuine.signature));
  EXPECT_FALSE(OldVerifyHex(text, QString::fromStdString(Hex(pMinusOne, 16)), forged));
  EXPECT_TRUE(OldVerifyHex(text, genuine.key, genuine.signature));
}

}  // namespace
}  // namespace kv::crypto::records
