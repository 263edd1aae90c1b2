// The old scheme: a 512-bit signature made here on the number-level core with the standard's
// example parameters, verified by the old verifier from the stored hex texts.

#include "crypto/records/old_verify.h"
#include "crypto/records/record_checks.h"
#include "old_sign_example.h"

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

}  // namespace
}  // namespace kv::crypto::records
