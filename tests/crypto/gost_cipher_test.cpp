#include <gcrypt.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypto/gost_cipher.h"
#include "crypto/hex_words.h"

namespace kv::crypto {
namespace {

// libgcrypt's GOST 28147-89 with the test S-box set of GOST R 34.11-94, as the independent
// reference. Its key is the eight words K0..K7 as little-endian bytes.
class GcryptGost {
 public:
  explicit GcryptGost(std::string_view keyHex) {
    gcry_check_version(nullptr);
    uint32_t k[8];
    EXPECT_TRUE(HexToWords(keyHex, k));
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(k[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(gcry_cipher_open(&h_, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h_, bytes, sizeof(bytes)), 0u);
    EXPECT_EQ(gcry_cipher_ctl(h_, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.2.2.30.0"), 0), 0u);
  }
  ~GcryptGost() { gcry_cipher_close(h_); }
  void Encrypt(uint8_t* block) { ASSERT_EQ(gcry_cipher_encrypt(h_, block, 8, nullptr, 0), 0u); }
  void Decrypt(uint8_t* block) { ASSERT_EQ(gcry_cipher_decrypt(h_, block, 8, nullptr, 0), 0u); }

 private:
  gcry_cipher_hd_t h_{};
};

std::string RandomHex(std::mt19937& rng, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdefABCDEF";
  std::string s;
  for (std::size_t i = 0; i < digits; ++i) s.push_back(kDigits[rng() % 22]);
  return s;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(GostCipher, EcbMatchesLibgcryptWithTestSBoxes) {
  std::mt19937 rng(28147);
  for (int round = 0; round < 20; ++round) {
    const std::string key = RandomHex(rng, 64);
    const std::size_t blocks = 1 + rng() % 9;
    const auto plain = RandomBytes(rng, 8 * blocks);
    std::vector<uint8_t> ours(plain.size()), ref = plain;
    ASSERT_TRUE(GostEncryptECB(blocks, plain.data(), ours.data(), "", key));
    GcryptGost g(key);
    for (std::size_t i = 0; i < blocks; ++i) g.Encrypt(ref.data() + 8 * i);
    ASSERT_EQ(ours, ref);
    std::vector<uint8_t> back(plain.size());
    ASSERT_TRUE(GostDecryptECB(blocks, ours.data(), back.data(), kDefaultSBoxHex, key));
    ASSERT_EQ(back, plain);
    // In place.
    ASSERT_TRUE(GostDecryptECB(blocks, ours.data(), ours.data(), "", key));
    ASSERT_EQ(ours, plain);
  }
}

TEST(GostCipher, GammaMatchesFeedbackBuiltOnLibgcrypt) {
  std::mt19937 rng(3);
  for (int round = 0; round < 10; ++round) {
    const std::string key = RandomHex(rng, 64);
    const std::string sync = round == 0 ? std::string() : RandomHex(rng, 16);
    const std::size_t blocks = 1 + rng() % 7;
    const auto plain = RandomBytes(rng, 8 * blocks);
    std::vector<uint8_t> ours(plain.size());
    ASSERT_TRUE(GostEncryptGamma(blocks, plain.data(), ours.data(), key, "", sync));

    uint32_t s[2];
    ASSERT_TRUE(HexToWords(sync.empty() ? kDefaultSyncHex : sync, s));
    uint8_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = static_cast<uint8_t>(s[i / 4] >> (8 * (i % 4)));
    GcryptGost ref(key);
    std::vector<uint8_t> expect(plain.size());
    for (std::size_t i = blocks; i-- > 0;) {
      ref.Encrypt(g);
      for (int b = 0; b < 8; ++b) expect[8 * i + b] = plain[8 * i + b] ^ g[b];
      std::copy_n(expect.begin() + 8 * i, 8, g);
    }
    ASSERT_EQ(ours, expect);

    std::vector<uint8_t> back(plain.size());
    ASSERT_TRUE(GostDecryptGamma(blocks, ours.data(), back.data(), key, "", sync));
    ASSERT_EQ(back, plain);
    ASSERT_TRUE(GostDecryptGamma(blocks, ours.data(), ours.data(), key, "", sync));
    ASSERT_EQ(ours, plain);
  }
}

TEST(GostCipher, GammaChangeGarblesThatBlockAndTheOneBefore) {
  const std::string key(64, '7');
  std::vector<uint8_t> plain(32, 0x41), enc(32), dec(32);
  ASSERT_TRUE(GostEncryptGamma(4, plain.data(), enc.data(), key, "", ""));
  enc[2 * 8 + 3] ^= 0x10;
  ASSERT_TRUE(GostDecryptGamma(4, enc.data(), dec.data(), key, "", ""));
  for (int b = 0; b < 4; ++b) {
    const bool same = std::equal(dec.begin() + 8 * b, dec.begin() + 8 * b + 8, plain.begin() + 8 * b);
    EXPECT_EQ(same, b == 0 || b == 3) << b;
  }
  // One block: only the encrypted synchronisation value masks it.
  uint8_t one[8] = {}, out[8];
  ASSERT_TRUE(GostEncryptGamma(1, one, out, key, "", ""));
  uint8_t sync[8] = {0xD8, 0xE5, 0x96, 0x0B, 0xF2, 0xA7, 0x41, 0x3C}, encSync[8];
  ASSERT_TRUE(GostEncryptECB(1, sync, encSync, "", key));
  EXPECT_TRUE(std::equal(out, out + 8, encSync));
}

TEST(GostCipher, RefusesMalformedArguments) {
  uint8_t in[16] = {}, out[16] = {1};
  const std::string key(64, 'a');
  struct Case {
    std::size_t n;
    const uint8_t* in;
    uint8_t* out;
    std::string key, sbox, sync;
  };
  const Case cases[] = {
      {0, in, out, key, "", ""},
      {2, nullptr, out, key, "", ""},
      {2, in, nullptr, key, "", ""},
      {2, in, out, key.substr(1), "", ""},
      {2, in, out, key + "00000000", "", ""},
      {2, in, out, key.substr(1) + "g", "", ""},
      {2, in, out, key, std::string(kDefaultSBoxHex.substr(1)), ""},
      {2, in, out, key, std::string(127, '0') + "z", ""},
      {2, in, out, key, "", "0011223344556677FF"},
      {2, in, out, key, "", "00112233445566x7"},
  };
  for (const Case& c : cases) {
    if (c.sync.empty()) {
      EXPECT_FALSE(GostEncryptECB(c.n, c.in, c.out, c.sbox, c.key));
      EXPECT_FALSE(GostDecryptECB(c.n, c.in, c.out, c.sbox, c.key));
    }
    EXPECT_FALSE(GostEncryptGamma(c.n, c.in, c.out, c.key, c.sbox, c.sync));
    EXPECT_FALSE(GostDecryptGamma(c.n, c.in, c.out, c.key, c.sbox, c.sync));
  }
  EXPECT_EQ(out[0], 1);
}

}  // namespace
}  // namespace kv::crypto
