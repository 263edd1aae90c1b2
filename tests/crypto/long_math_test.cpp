#include <gtest/gtest.h>

#include "crypto/LMath32.h"
#include "crypto/NewLmath32.h"
#include "gmp_bridge.h"

namespace kv::crypto {
namespace {

using testing::FromMpz;
using testing::Mpz;
using testing::ToMpz;

template <std::size_t N>
TLongNumOf<N> Num(std::initializer_list<uint32_t> lowFirst) {
  TLongNumOf<N> n;
  std::vector<uint32_t> w(lowFirst);
  LongFromWords(std::span<const uint32_t>(w), n);
  return n;
}

// A full-width result must leave every word above the count zero.
template <std::size_t N>
bool WellFormed(const TLongNumOf<N>& a) {
  if (a.w[0] > N) return false;
  if (a.w[0] > 0 && a.w[a.w[0]] == 0) return false;
  for (std::size_t i = a.w[0] + 1; i <= N; ++i) {
    if (a.w[i] != 0) return false;
  }
  return true;
}

TEST(LongMath, EdgeCases) {
  const TLongNum a = Num<65>({5, 7});
  TLongNum r;
  LongMod(a, Num<65>({1, 8}), r);  // M > A
  EXPECT_EQ(r, a);
  LongMod(a, a, r);
  EXPECT_TRUE(r.IsZero());
  LongPowMod(a, LongZero, Num<65>({3}), r);  // E = 0 gives 1 whatever M
  EXPECT_EQ(r, LongOne);
  LongPowMod(LongZero, Num<65>({9}), Num<65>({11}), r);
  EXPECT_TRUE(r.IsZero());
  LongPowMod(a, Num<65>({9}), LongOne, r);
  EXPECT_TRUE(r.IsZero());
  LongMul(a, LongZero, r);
  EXPECT_EQ(r, LongZero);
  LongDivWord(Num<65>({6}), 7, r);
  EXPECT_EQ(r, LongZero);
  TLongNum one = LongOne;
  LongShr1(one);
  EXPECT_EQ(one, LongZero);
  // The counts decide, whatever the digits.
  EXPECT_EQ(LongCompare(Num<65>({0, 1}), Num<65>({0xFFFFFFFF})), 1);
  EXPECT_EQ(LongCompare(Num<65>({0xFFFFFFFF}), Num<65>({0, 1})), -1);
  EXPECT_EQ(LongCompare(a, a), 0);
  LongAdd(Num<65>({0xFFFFFFFF, 0xFFFFFFFF}), LongOne, r);
  EXPECT_EQ(r, Num<65>({0, 0, 1}));
  LongSub(Num<65>({0, 0, 1}), LongOne, r);
  EXPECT_EQ(r, Num<65>({0xFFFFFFFF, 0xFFFFFFFF}));
  EXPECT_EQ(LongBase, Num<65>({0, 1}));
  EXPECT_EQ(LongTwo, Num<65>({2}));
  // Aliasing of the output with an operand, where allowed.
  TLongNum x = Num<65>({3, 4});
  LongMul(x, x, x);
  EXPECT_EQ(x, Num<65>({9, 24, 16}));
  LongMod(x, x, x);
  EXPECT_TRUE(x.IsZero());
}

TEST(LongMath, WordConversions) {
  const uint32_t words[4] = {1, 2, 0, 0};
  TLongNum n;
  LongFromWords(std::span<const uint32_t>(words), n);
  EXPECT_EQ(n.Count(), 2u);
  uint32_t out[3] = {9, 9, 9};
  LongToWords(n, out);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 2u);
  EXPECT_EQ(out[2], 0u);
}

// Every operation against GMP on random operands with long runs of ones and zeros, which reach the
// rare corrections of the division.
template <std::size_t N>
void CrossCheckWithGmp(int rounds) {
  using Num = TLongNumOf<N>;
  gmp_randstate_t rs;
  gmp_randinit_mt(rs);
  gmp_randseed_ui(rs, 20240501u + N);
  Mpz ga, gb, gm, ge, gr, gt;
  const unsigned maxBits = 32 * (N - 1) / 2;
  for (int i = 0; i < rounds; ++i) {
    const unsigned bitsA = 1 + gmp_urandomm_ui(rs, maxBits);
    const unsigned bitsB = 1 + gmp_urandomm_ui(rs, maxBits);
    (i % 2 ? mpz_rrandomb : mpz_urandomb)(ga, rs, bitsA);
    (i % 3 ? mpz_rrandomb : mpz_urandomb)(gb, rs, bitsB);
    const Num a = FromMpz<N>(ga), b = FromMpz<N>(gb);
    Num r;
    Mpz back;

    const int cmp = mpz_cmp(ga, gb);
    ASSERT_EQ(LongCompare(a, b), (cmp > 0) - (cmp < 0));

    LongAdd(a, b, r);
    mpz_add(gr, ga, gb);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "add";
    ASSERT_TRUE(WellFormed(r));

    if (cmp >= 0) {
      LongSub(a, b, r);
      mpz_sub(gr, ga, gb);
      ToMpz(r, back);
      ASSERT_EQ(mpz_cmp(back, gr), 0) << "sub";
      ASSERT_TRUE(WellFormed(r));
    }

    LongMul(a, b, r);
    mpz_mul(gr, ga, gb);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "mul";
    ASSERT_TRUE(WellFormed(r));

    const uint32_t w = static_cast<uint32_t>(gmp_urandomb_ui(rs, 32)) | (i % 5 == 0 ? 0x80000000u : 1u);
    LongMulWord(a, w, r);
    mpz_mul_ui(gr, ga, w);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "mulword";

    LongDivWord(a, w, r);
    mpz_fdiv_q_ui(gr, ga, w);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "divword";
    ASSERT_TRUE(WellFormed(r));

    // A product divided by a number of any size, as the signature code does.
    Num prod;
    LongMul(a, b, prod);
    mpz_mul(gt, ga, gb);
    mpz_rrandomb(gm, rs, 1 + gmp_urandomm_ui(rs, maxBits));
    if (mpz_sgn(gm.v) == 0) mpz_set_ui(gm, 1);
    const Num m = FromMpz<N>(gm);
    LongMod(prod, m, r);
    mpz_mod(gr, gt, gm);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "mod";
    ASSERT_TRUE(WellFormed(r));

    // Odd and even moduli take different paths.
    mpz_urandomb(ge, rs, 1 + gmp_urandomm_ui(rs, 300));
    if (i % 4 == 0) mpz_setbit(gm, 0);
    if (i % 4 == 1) mpz_clrbit(gm, 0);
    if (mpz_sgn(gm.v) == 0) mpz_set_ui(gm, 2);
    const Num m2 = FromMpz<N>(gm), e = FromMpz<N>(ge);
    Num base;
    LongMod(a, m2, base);  // callers pass bases whose square fits
    LongPowMod(base, e, m2, r);
    mpz_mod(gt, ga, gm);
    mpz_powm(gr, gt, ge, gm);
    if (mpz_sgn(ge.v) == 0) mpz_set_ui(gr, 1);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "powmod " << i;
    ASSERT_TRUE(WellFormed(r));

    Num s = a;
    LongShr1(s);
    mpz_fdiv_q_2exp(gr, ga, 1);
    ToMpz(s, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0) << "shr1";
    ASSERT_TRUE(WellFormed(s));
  }
  gmp_randclear(rs);
}

TEST(LongMath, MatchesGmpAtCurrentCapacity) { CrossCheckWithGmp<kNewLmathCapacity>(1500); }
TEST(LongMath, MatchesGmpAtOlderCapacity) { CrossCheckWithGmp<lmath32::kCapacity>(1500); }

// The exponentiation of the signature scheme at full size: 1024-bit modulus, 256-bit exponent.
TEST(LongMath, PowModAtSignatureSizeMatchesGmp) {
  gmp_randstate_t rs;
  gmp_randinit_mt(rs);
  gmp_randseed_ui(rs, 77);
  Mpz ga, ge, gm, gr, back;
  for (int i = 0; i < 40; ++i) {
    mpz_urandomb(gm, rs, 1024);
    mpz_setbit(gm, 1023);
    mpz_setbit(gm, 0);
    mpz_urandomm(ga, rs, gm);
    mpz_urandomb(ge, rs, 256);
    TLongNum r;
    LongPowMod(FromMpz<65>(ga), FromMpz<65>(ge), FromMpz<65>(gm), r);
    mpz_powm(gr, ga, ge, gm);
    ToMpz(r, back);
    ASSERT_EQ(mpz_cmp(back, gr), 0);
  }
  gmp_randclear(rs);
}

}  // namespace
}  // namespace kv::crypto
