#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypto/NewRnd32.h"
#include "crypto/Rnd32.h"
#include "crypto/gost_cipher.h"
#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

// NextRandomWord against the cipher's own interface: T = E_K(D xor V), bit = top bit of N2,
// V = E_K(T xor D).
TEST(KeyGenerator, NextRandomWordIsThePublishedConstruction) {
  TKeyGenState st;
  for (int i = 0; i < 8; ++i) st.k[i] = 0x01010101u * (i + 1);
  st.v[0] = 0x11223344;
  st.v[1] = 0x55667788;
  DateBlock(2024, 5, 3, 15, st.d);
  st.s = DefaultSBox();
  const std::string key = WordsToHex(st.k);

  uint32_t v[2] = {st.v[0], st.v[1]};
  uint32_t expect[2] = {};
  for (int w = 0; w < 2; ++w) {
    for (int bit = 0; bit < 32; ++bit) {
      uint8_t block[8];
      auto put = [&block](uint32_t a, uint32_t b) {
        for (int i = 0; i < 4; ++i) {
          block[i] = static_cast<uint8_t>(a >> (8 * i));
          block[4 + i] = static_cast<uint8_t>(b >> (8 * i));
        }
      };
      auto get = [&block](int half) {
        uint32_t x = 0;
        for (int i = 3; i >= 0; --i) x = (x << 8) | block[4 * half + i];
        return x;
      };
      put(st.d[0] ^ v[0], st.d[1] ^ v[1]);
      ASSERT_TRUE(GostEncryptECB(1, block, block, "", key));
      if (get(1) & 0x80000000u) expect[w] |= 1u << bit;
      put(get(0) ^ st.d[0], get(1) ^ st.d[1]);
      ASSERT_TRUE(GostEncryptECB(1, block, block, "", key));
      v[0] = get(0);
      v[1] = get(1);
    }
  }
  EXPECT_EQ(NextRandomWord(st), expect[0]);
  EXPECT_EQ(NextRandomWord(st), expect[1]);
  EXPECT_EQ(st.v[0], v[0]);
  EXPECT_EQ(st.v[1], v[1]);
}

TEST(KeyGenerator, DateBlockHoldsYearMonthWeekdayDay) {
  uint32_t d[2];
  DateBlock(2024, 12, 0, 31, d);
  EXPECT_EQ(d[0], 2024u | (12u << 16));
  EXPECT_EQ(d[1], 0u | (31u << 16));
}

TEST(KeyGenerator, SeededWithoutThePadAndMixedWithIt) {
  uint32_t a[8], b[8];
  RandomWords(a);
  RandomWords(b);
  EXPECT_FALSE(std::equal(a, a + 8, b));
  // A pad of white pixels reseeds twice with the same data, yet the generator never repeats.
  const std::vector<uint32_t> white(64, 0xFF);
  ASSERT_TRUE(InitRandom(white, white));
  RandomWords(a);
  ASSERT_TRUE(InitRandom(white, white));
  RandomWords(b);
  EXPECT_FALSE(std::equal(a, a + 8, b));
  EXPECT_FALSE(InitRandom(std::vector<uint32_t>(1), white));
  EXPECT_FALSE(InitRandom(white, std::vector<uint32_t>(7)));
  EXPECT_FALSE(InitRandom({}, {}));
}

TEST(RandomId, MapsSixteenValuesToCharacters) {
  // u0 = 0x0000, u1 = 0x0001, ..., taken from the low half of each word first.
  std::array<uint32_t, 8> w{};
  for (uint32_t i = 0; i < 8; ++i) w[i] = (2 * i) | ((2 * i + 1) << 16);
  EXPECT_EQ(RandomIdFromWords(w, 12), "0123456789QW");
  EXPECT_EQ(RandomIdFromWords(w, 0), "");
  EXPECT_EQ(RandomIdFromWords(w, -3), "");

  w.fill(0);
  w[0] = 36 * 36 * 2 + 36 * 11 + 35;  // u0 in base 36: digits 35, 11, 2 from the lowest
  w[1] = 37u << 16;                   // u3 = 37: digits 1, 1
  const std::string id48 = RandomIdFromWords(w, 48);
  ASSERT_EQ(id48.size(), 48u);
  const std::string first{kRandomIdAlphabet[35], kRandomIdAlphabet[11], '2'};
  EXPECT_EQ(id48.substr(0, 3), first);
  EXPECT_EQ(id48.substr(9, 3), "110");
  EXPECT_EQ(RandomIdFromWords(w, 60), id48);
  const std::string id20 = RandomIdFromWords(w, 20);
  ASSERT_EQ(id20.size(), 20u);
  EXPECT_EQ(id20.substr(0, 2), id48.substr(0, 2));
  EXPECT_EQ(id20.substr(6, 2), "11");
}

TEST(RandomId, TwelveCharactersFromTheAlphabetEachTimeNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = GenerateRandomId(12);
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of(kRandomIdAlphabet), std::string::npos) << id;
    EXPECT_EQ(RandomInstance().ReadingCount(), 0);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(GenerateRandomId(0), "");
}

TEST(RandomPool, HarvestNeedsSixtyFiveReadingsAndChecksTheCount) {
  TIdleHandler saved = ApplicationIdleHandler();
  {
    TRandom pool;
    EXPECT_EQ(pool.SlotIndex(), 65535);
    for (int i = 0; i < 64; ++i) pool.Stir();
    EXPECT_FALSE(pool.Ready());
    EXPECT_EQ(pool.SlotIndex(), 63);
    pool.Stir();
    EXPECT_TRUE(pool.Ready());
    pool.Stir();
    EXPECT_EQ(pool.ReadingCount(), 65);  // stops growing once ready
    uint32_t three[3], one[1];
    EXPECT_TRUE(pool.GetRandomWords(three));
    EXPECT_EQ(pool.ReadingCount(), 0);
    EXPECT_TRUE(pool.GetRandomWords(one));
    EXPECT_FALSE(pool.GetRandomWords(std::span<uint32_t>()));
    uint32_t nine[9];
    EXPECT_FALSE(pool.GetRandomWords(nine));
  }
  ApplicationIdleHandler() = saved;
}

TEST(RandomPool, IdleHandlerChainsAndIsRestored) {
  TIdleHandler saved = ApplicationIdleHandler();
  int previousCalls = 0;
  ApplicationIdleHandler() = [&previousCalls](bool& done) {
    ++previousCalls;
    done = true;
  };
  {
    TRandom pool;
    bool done = true;
    ApplicationIdleHandler()(done);
    EXPECT_EQ(previousCalls, 1);
    EXPECT_FALSE(done);  // not ready: call again without waiting
    EXPECT_EQ(pool.ReadingCount(), 1);
    for (int i = 0; i < 64; ++i) ApplicationIdleHandler()(done);
    EXPECT_TRUE(done);
  }
  bool done = false;
  ApplicationIdleHandler()(done);
  EXPECT_EQ(previousCalls, 66);
  EXPECT_TRUE(done);
  ApplicationIdleHandler() = nullptr;
  {
    TRandom pool;
    bool d = false;
    for (int i = 0; i < 65; ++i) ApplicationIdleHandler()(d);
    EXPECT_TRUE(d);
  }
  EXPECT_FALSE(static_cast<bool>(ApplicationIdleHandler()));
  ApplicationIdleHandler() = saved;
}

}  // namespace
}  // namespace kv::crypto
