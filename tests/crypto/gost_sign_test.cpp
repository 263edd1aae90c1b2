#include <gtest/gtest.h>

#include <string>

#include "crypto/gost_params.h"
#include "crypto/gost_sign.h"
#include "crypto/gost_sign_core.h"
#include "gmp_bridge.h"

namespace kv::crypto {
namespace {

using testing::FromMpz;
using testing::Mpz;
using testing::ToMpz;

TLongNum FromHex(std::string_view hex) {
  Mpz v(std::string(hex).c_str());
  return FromMpz<kNewLmathCapacity>(v);
}

std::string Pad(std::string_view hex, std::size_t digits) {
  return std::string(digits - hex.size(), '0') + std::string(hex);
}

std::string Hex64(const mpz_t v) {
  char buf[80];
  gmp_snprintf(buf, sizeof(buf), "%064ZX", v);
  return buf;
}

// The built-in set is a valid GOST R 34.10-94 set: p and q prime, q | p - 1, a of order q.
TEST(GostParams, BuiltInSetIsValid) {
  Mpz p(std::string(kGostP).c_str()), q(std::string(kGostQ).c_str()), a(std::string(kGostA).c_str());
  Mpz t;
  EXPECT_EQ(mpz_sizeinbase(p, 2), 1024u);
  EXPECT_EQ(mpz_sizeinbase(q, 2), 256u);
  EXPECT_GT(mpz_probab_prime_p(p, 50), 0);
  EXPECT_GT(mpz_probab_prime_p(q, 50), 0);
  mpz_sub_ui(t, p, 1);
  EXPECT_TRUE(mpz_divisible_p(t, q));
  EXPECT_GT(mpz_cmp_ui(a.v, 1), 0);
  EXPECT_LT(mpz_cmp(a, p), 0);
  mpz_powm(t, a, q, p);
  EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);
  // Our arithmetic agrees.
  TGostDomain d;
  ASSERT_TRUE(LoadGostDomain("", "", "", 256, 64, d));
  TLongNum r;
  LongPowMod(d.a, d.q, d.p, r);
  EXPECT_EQ(r, LongOne);
}

// The example of the standard with its 512-bit parameters and the published x, k and h.
TEST(GostSign, StandardExampleWith512BitParameters) {
  TGostDomain d;
  ASSERT_TRUE(LoadGostDomain(kOldGostP, kOldGostQ, kOldGostA, 128, 64, d));
  const TLongNum x = FromHex("3036314538303830343630454235324435324234314132373832433138443046");
  const TLongNum h = FromHex("3534454132454236443134453437313943363345374143423445413631454230");
  TLongNum k = FromHex("90F3A564439242F5186EBB224C8E223811B7105C64E4F5390807E6362DF4C72A");
  TLongNum y, r, s;
  LongPowMod(d.a, x, d.p, y);
  EXPECT_EQ(y, FromHex("EE1902A40692D273EDC1B5ADC55F91128E35F9D165FA9901CAF00D27018BA6DF"
                       "324519C11A6E272526589CD6E6A2EDDAAFE1C3081259BE9FCEE667A2701F4352"));
  GostSignNumbers(d, h, x, k, r, s);
  EXPECT_EQ(r, FromHex("3E5F895E276D81D2D52C0763270A458157B784C57ABDBD807BC44FD43A32AC06"));
  EXPECT_EQ(s, FromHex("3F0DD5D4400D47C08E4CE505FF7434B6DBF729592E37C74856DAB85115A60955"));
  EXPECT_TRUE(k.IsZero());  // wiped
  EXPECT_TRUE(GostVerifyNumbers(d, h, y, r, s));
  TLongNum h2 = h;
  h2.w[1] ^= 1;
  EXPECT_FALSE(GostVerifyNumbers(d, h2, y, r, s));

  // The same through the hex interface, the 512-bit values written at full width.
  bool valid = false;
  ASSERT_TRUE(GostVerify("3534454132454236443134453437313943363345374143423445413631454230",
                         Pad("EE1902A40692D273EDC1B5ADC55F91128E35F9D165FA9901CAF00D27018BA6DF"
                             "324519C11A6E272526589CD6E6A2EDDAAFE1C3081259BE9FCEE667A2701F4352",
                             256),
                         "3E5F895E276D81D2D52C0763270A458157B784C57ABDBD807BC44FD43A32AC06"
                         "3F0DD5D4400D47C08E4CE505FF7434B6DBF729592E37C74856DAB85115A60955",
                         Pad(kOldGostP, 256), kOldGostQ, Pad(kOldGostA, 256), valid));
  EXPECT_TRUE(valid);
}

class GostSignWithKeys : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(GostGenKeys("", "", "", y_, x_)); }
  std::string y_, x_;
  const std::string hash_ = "1F2E3D4C5B6A79880123456789ABCDEF00112233445566778899AABBCCDDEEFF";
};

TEST_F(GostSignWithKeys, SignsAndVerifiesWithBuiltInParameters) {
  EXPECT_EQ(y_.size(), 256u);
  EXPECT_EQ(x_.size(), 64u);
  std::string sig, sig2;
  ASSERT_TRUE(GostSign(hash_, x_, "", "", "", sig));
  ASSERT_EQ(sig.size(), 128u);
  ASSERT_TRUE(GostSign(hash_, x_, kGostP, kGostQ, kGostA, sig2));
  EXPECT_NE(sig, sig2);  // fresh k each time
  bool valid = false;
  ASSERT_TRUE(GostVerify(hash_, y_, sig, "", "", "", valid));
  EXPECT_TRUE(valid);
  std::string lower = sig;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  ASSERT_TRUE(GostVerify(hash_, y_, lower, "", "", "", valid));
  EXPECT_TRUE(valid);
  std::string otherHash = hash_;
  otherHash[10] = '0';
  ASSERT_TRUE(GostVerify(otherHash, y_, sig, "", "", "", valid));
  EXPECT_FALSE(valid);
  std::string otherY, otherX;
  ASSERT_TRUE(GostGenKeys("", "", "", otherY, otherX));
  ASSERT_TRUE(GostVerify(hash_, otherY, sig, "", "", "", valid));
  EXPECT_FALSE(valid);
}

TEST_F(GostSignWithKeys, HashDivisibleByQCountsAsOne) {
  std::string sig;
  ASSERT_TRUE(GostSign(std::string(kGostQ), x_, "", "", "", sig));
  bool valid = false;
  ASSERT_TRUE(GostVerify(Pad("1", 64), y_, sig, "", "", "", valid));
  EXPECT_TRUE(valid);
}

TEST_F(GostSignWithKeys, OutOfRangeSignaturesAreInvalidNotFailures) {
  std::string sig;
  ASSERT_TRUE(GostSign(hash_, x_, "", "", "", sig));
  const std::string r = sig.substr(0, 64), s = sig.substr(64);
  Mpz q(std::string(kGostQ).c_str()), t;
  mpz_add_ui(t, q, 5);
  const std::string q5 = Hex64(t);
  const std::string zero(64, '0');
  for (const std::string& bad :
       {zero + s, r + zero, std::string(kGostQ) + s, r + std::string(kGostQ), q5 + s, r + q5,
        std::string(64, 'F') + s}) {
    bool valid = true;
    ASSERT_TRUE(GostVerify(hash_, y_, bad, "", "", "", valid)) << bad;
    EXPECT_FALSE(valid) << bad;
  }
}

// With y = 1 the verification equation no longer involves a secret: anyone can make (r, s).
TEST_F(GostSignWithKeys, WeakPublicKeysAreRejected) {
  Mpz p(std::string(kGostP).c_str()), q(std::string(kGostQ).c_str()), a(std::string(kGostA).c_str());
  Mpz h(hash_.c_str()), v, z1, u, s, pm1;
  mpz_set_ui(s, 12345);
  mpz_invert(v, h, q);
  mpz_mul(z1, s, v);
  mpz_mod(z1, z1, q);
  mpz_powm(u, a, z1, p);
  mpz_mod(u, u, q);  // r = u makes the unchecked equation hold for y = 1
  const std::string forged = Hex64(u) + Hex64(s);
  mpz_sub_ui(pm1, p, 1);
  char buf[300];
  gmp_snprintf(buf, sizeof(buf), "%0256ZX", pm1.v);
  for (const std::string& y : {Pad("1", 256), Pad("0", 256), std::string(kGostP), std::string(256, 'F'),
                               std::string(buf)}) {
    bool valid = true;
    ASSERT_TRUE(GostVerify(hash_, y, forged, "", "", "", valid));
    EXPECT_FALSE(valid) << y;
  }
}

TEST_F(GostSignWithKeys, MalformedInputFails) {
  std::string sig;
  ASSERT_TRUE(GostSign(hash_, x_, "", "", "", sig));
  bool valid = true;
  EXPECT_FALSE(GostVerify(hash_, y_, sig.substr(1), "", "", "", valid));
  EXPECT_FALSE(GostVerify(hash_, y_.substr(128), sig, "", "", "", valid));  // an old 512-bit key
  EXPECT_FALSE(GostVerify(hash_.substr(1), y_, sig, "", "", "", valid));
  EXPECT_FALSE(GostVerify(hash_, y_, sig.substr(0, 127) + "X", "", "", "", valid));
  EXPECT_FALSE(GostVerify(hash_, y_, sig, kGostP.substr(8), "", "", valid));
  EXPECT_FALSE(GostVerify(hash_, y_, sig, "", "", Pad("0", 255) + "g", valid));
  EXPECT_FALSE(GostVerify(hash_, y_, sig, "", Pad("1", 64), "", valid));  // q < 2
  EXPECT_TRUE(valid);  // untouched by failures

  std::string out = "untouched";
  EXPECT_FALSE(GostSign(hash_.substr(2), x_, "", "", "", out));
  EXPECT_FALSE(GostSign(hash_, x_ + "00", "", "", "", out));
  EXPECT_FALSE(GostSign(hash_, "Z" + x_.substr(1), "", "", "", out));
  EXPECT_FALSE(GostSign(hash_, x_, "", kGostQ.substr(1), "", out));
  EXPECT_EQ(out, "untouched");
  std::string y = "u", x = "u";
  EXPECT_FALSE(GostGenKeys("", "", kGostA.substr(2), y, x));
  EXPECT_EQ(y + x, "uu");
}

TEST(GostSign, RandomKeyHexIsFreshHex) {
  const std::string a = RandomKeyHex(), b = RandomKeyHex();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(GostSign, SecretsAreUniformBelowQ) {
  // A q of 255 bits and a bit: drawn values must stay below it and use its top bits.
  TLongNum q = FromHex("8000000000000000000000000000000000000000000000000000000000000001");
  bool sawTopBit = false;
  for (int i = 0; i < 64; ++i) {
    TLongNum k;
    RandomBelow(q, k);
    ASSERT_FALSE(k.IsZero());
    ASSERT_LT(LongCompare(k, q), 0);
    sawTopBit |= k.w[0] == 8 && (k.w[8] & 0x40000000u);
  }
  EXPECT_TRUE(sawTopBit);
}

}  // namespace
}  // namespace kv::crypto
