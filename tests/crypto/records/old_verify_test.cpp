// The old scheme: a 512-bit signature made here on the number-level core with the standard's
// example parameters, verified by the old verifier from the stored hex texts.

#include "crypto/records/old_verify.h"
#include "crypto/records/record_checks.h"

#include "crypto/gost_hash.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign_core.h"

#include <gtest/gtest.h>

#include <array>

namespace kv::crypto::records {
namespace {

std::string Hex(const TLongNum& n, std::size_t words) {
  std::array<uint32_t, 16> w{};
  LongToWords(n, std::span<uint32_t>(w.data(), words));
  return WordsToHex(std::span<const uint32_t>(w.data(), words));
}

TLongNum Num(std::string_view hex) {
  std::array<uint32_t, 16> w{};
  EXPECT_TRUE(HexToWords(hex, std::span<uint32_t>(w.data(), hex.size() / 8)));
  TLongNum n;
  LongFromWords(std::span<const uint32_t>(w.data(), hex.size() / 8), n);
  return n;
}

struct OldExample {
  QString key, signature;
};

// x and k fixed, so the example is the same on every run.
OldExample MakeOldSignature(const QByteArray& text) {
  TGostDomain d;
  EXPECT_TRUE(LoadGostDomain(kOldGostP, kOldGostQ, kOldGostA, 128, 64, d));
  const TLongNum x = Num("30363145BE5D7D1B4E9F3C6A2B8D0F1E2A3B4C5D6E7F8091A2B3C4D5E6F70819");
  TLongNum y, k = Num("90F3A564439242F5186EBB224C8E223811B7105C64E4F5390807E6362DF4C72A"), r, s, h;
  LongPowMod(d.a, x, d.p, y);
  uint32_t digest[8];
  OldGostHash(std::size_t(text.size()), reinterpret_cast<const uint8_t*>(text.constData()), digest);
  LongFromWords(std::span<const uint32_t>(digest, 8), h);
  GostSignNumbers(d, h, x, k, r, s);
  return {QString::fromStdString(Hex(y, 16)), QString::fromStdString(Hex(r, 8) + Hex(s, 8))};
}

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

}  // namespace
}  // namespace kv::crypto::records
