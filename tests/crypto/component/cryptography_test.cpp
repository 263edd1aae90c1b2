#include <gtest/gtest.h>

#include "crypto/component/Cryptography.h"
#include "crypto/gost_hash.h"

namespace kv::crypto {
namespace {

std::string Digest(std::string_view bytes) {
  std::string d;
  EXPECT_TRUE(GostHash(bytes.size() * 8, reinterpret_cast<const uint8_t*>(bytes.data()), "", "", d));
  return d;
}

const std::string kKey = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

TEST(TCrypto, PasswordKeyHashesThePaddedCp1251Bytes) {
  EXPECT_EQ(PadText("abc"), "abc0");
  EXPECT_EQ(PadText("abcd"), "abcd");
  EXPECT_EQ(PadText("abcde"), "abcde000");
  EXPECT_EQ(TCrypto::PasswordToKey(QStringLiteral("abc")), Digest("abc0"));
  EXPECT_EQ(TCrypto::PasswordToKey(QStringLiteral("abcd")), Digest("abcd"));
  EXPECT_EQ(TCrypto::PasswordToKey(QString()), "");
  EXPECT_EQ(TCrypto::PasswordToKey(QStringLiteral("пар")), Digest("\xEF\xE0\xF0" "0"));
  EXPECT_EQ(TCrypto::KeyHashCheck("abc"), Digest("abc0"));
  EXPECT_EQ(TCrypto::KeyHashCheck(""), "");
  EXPECT_EQ(TCrypto::PasswordToKey(QStringLiteral("abc")).size(), 64u);
}

// The digest of a text is that of its bytes padded with "0" to a multiple of 4, and signing and
// checking through one digest agrees with signing and checking the text.
TEST(TCrypto, OneDigestServesSignAndCheck) {
  TCrypto c;
  ASSERT_TRUE(c.GenerateKeys());
  for (const QByteArray& text : {QByteArray("R"), QByteArray("Ab"), QByteArray("abc"), QByteArray("abcd"),
                                 QByteArray(181'003, '\x7f'), QByteArray("\0\0\xff", 3)}) {
    const std::string digest = TCrypto::TextDigest(text);
    EXPECT_EQ(digest, Digest(PadText(std::string_view(text.constData(), std::size_t(text.size()))))) << text.size();
    QString signature;
    ASSERT_TRUE(c.MakeSignOfDigest(digest, c.SecretKey(), signature));
    EXPECT_TRUE(c.VerifySign(text, c.PublicKey(), signature));
    EXPECT_TRUE(c.VerifySignOfDigest(digest, c.PublicKey(), signature));
    QByteArray other = text;
    other[0] = char(other[0] ^ 1);
    EXPECT_FALSE(c.VerifySignOfDigest(TCrypto::TextDigest(other), c.PublicKey(), signature));
  }
  EXPECT_EQ(TCrypto::TextDigest(QByteArray()), "");
  QString untouched = "x";
  EXPECT_FALSE(c.MakeSignOfDigest("", c.SecretKey(), untouched));
  EXPECT_EQ(untouched, "x");
  EXPECT_FALSE(c.VerifySignOfDigest("", c.PublicKey(), untouched));
}

TEST(TCrypto, EncryptPadsToEightAndRoundTripsInBothModes) {
  for (TCodingMode mode : {TCodingMode::cmSimpRepl, TCodingMode::cmGama}) {
    TCrypto c;
    c.EncodingMode = c.DecodingMode = mode;
    TArrayOfByte in = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TArrayOfByte out, back;
    ASSERT_TRUE(c.Encrypt(in, out, kKey));
    EXPECT_EQ(in.size(), 16u);
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(in, (TArrayOfByte{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(out, in);
    ASSERT_TRUE(c.Decrypt(out, back, kKey));
    EXPECT_EQ(back, in);
  }
}

TEST(TCrypto, EncryptRefusesAnEmptyBufferOrABadKey) {
  TCrypto c;
  TArrayOfByte empty, out = {7};
  EXPECT_FALSE(c.Encrypt(empty, out, kKey));
  EXPECT_EQ(out, TArrayOfByte{7});
  TArrayOfByte in = {1, 2, 3};
  EXPECT_FALSE(c.Encrypt(in, out, ""));
  EXPECT_FALSE(c.Encrypt(in, out, kKey.substr(1)));
  EXPECT_FALSE(c.Decrypt(in, out, std::string(64, 'G')));
  EXPECT_EQ(out, TArrayOfByte{7});
}

TEST(TCrypto, SignaturesAreFreshAndVerify) {
  TCrypto c;
  ASSERT_TRUE(c.GenerateKeys());
  ASSERT_EQ(c.SecretKey().size(), 64u);
  ASSERT_EQ(c.PublicKey().size(), 256);
  const QString text = QStringLiteral("RТекст запису 01.02.2003 00:00:00");
  QString s1, s2;
  ASSERT_TRUE(c.MakeSign(text, c.SecretKey(), s1));
  ASSERT_TRUE(c.MakeSign(text, c.SecretKey(), s2));
  EXPECT_EQ(s1.size(), 128);
  EXPECT_NE(s1, s2);
  EXPECT_TRUE(c.VerifySign(text, c.PublicKey(), s1));
  EXPECT_TRUE(c.VerifySign(text, c.PublicKey(), s2));
  EXPECT_FALSE(c.VerifySign(text + 'x', c.PublicKey(), s1));
  EXPECT_FALSE(c.VerifySign(text, c.PublicKey().left(128), s1));  // malformed key
  EXPECT_FALSE(c.VerifySign(text, c.PublicKey(), s1.left(127)));
  QString none;
  EXPECT_FALSE(c.MakeSign(QString(), c.SecretKey(), none));  // an empty text
  EXPECT_FALSE(c.MakeSign(text, "", none));
  c.ClearSecretKey();
  EXPECT_TRUE(c.SecretKey().empty());
}

}  // namespace
}  // namespace kv::crypto
