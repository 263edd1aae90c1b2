// Our GOST code and big numbers beside independent libraries doing the same work.

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/gosthash94.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/NewLmath32.h"
#include "crypto/gost_cipher.h"
#include "crypto/gost_hash.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign.h"

namespace {

using namespace kv::crypto;

constexpr std::size_t kBufferBytes = 64 * 1024;
const std::string kKey = "0123456789ABCDEFFEDCBA98765432100F1E2D3C4B5A69788796A5B4C3D2E1F0";

std::vector<uint8_t> Buffer() {
  std::vector<uint8_t> v(kBufferBytes);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TLongNum Number(std::string_view hex) {
  std::vector<uint32_t> w(hex.size() / 8);
  HexToWords(hex, w);
  TLongNum n;
  LongFromWords(std::span<const uint32_t>(w), n);
  return n;
}

// A 256-bit exponent and a base below p, the work of one exponentiation of a signature.
const std::string kExponent = "7E3A1C5B9D2F4E6A8B0C1D2E3F405162738495A6B7C8D9EAFB0C1D2E3F405162";

void BM_PowMod1024_Ours(benchmark::State& state) {
  const TLongNum p = Number(kGostP), a = Number(kGostA), e = Number(kExponent);
  TLongNum r;
  for (auto _ : state) {
    LongPowMod(a, e, p, r);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PowMod1024_Ours);

void BM_PowMod1024_GmpPowmSec(benchmark::State& state) {
  mpz_t p, a, e, r;
  mpz_init_set_str(p, std::string(kGostP).c_str(), 16);
  mpz_init_set_str(a, std::string(kGostA).c_str(), 16);
  mpz_init_set_str(e, kExponent.c_str(), 16);
  mpz_init(r);
  for (auto _ : state) {
    mpz_powm_sec(r, a, e, p);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  mpz_clears(p, a, e, r, nullptr);
}
BENCHMARK(BM_PowMod1024_GmpPowmSec);

void BM_GostSign(benchmark::State& state) {
  std::string y, x, sig;
  GostGenKeys("", "", "", y, x);
  const std::string h(64, 'A');
  for (auto _ : state) {
    GostSign(h, x, "", "", "", sig);
    benchmark::DoNotOptimize(sig);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GostSign);

void BM_GostVerify(benchmark::State& state) {
  std::string y, x, sig;
  GostGenKeys("", "", "", y, x);
  const std::string h(64, 'A');
  GostSign(h, x, "", "", "", sig);
  bool valid = false;
  for (auto _ : state) {
    GostVerify(h, y, sig, "", "", "", valid);
    benchmark::DoNotOptimize(valid);
  }
  if (!valid) state.SkipWithError("signature did not verify");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GostVerify);

void BM_Cipher_OursEcb(benchmark::State& state) {
  auto buf = Buffer();
  for (auto _ : state) {
    GostEncryptECB(buf.size() / 8, buf.data(), buf.data(), "", kKey);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Cipher_OursEcb);

void BM_Cipher_OursGamma(benchmark::State& state) {
  auto buf = Buffer();
  for (auto _ : state) {
    GostEncryptGamma(buf.size() / 8, buf.data(), buf.data(), kKey, "", "");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Cipher_OursGamma);

void BM_Cipher_LibgcryptEcb(benchmark::State& state) {
  gcry_check_version(nullptr);
  auto buf = Buffer();
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0);
  gcry_cipher_setkey(h, kKey.data(), 32);
  gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.2.2.30.0"), 0);
  for (auto _ : state) {
    gcry_cipher_encrypt(h, buf.data(), buf.size(), nullptr, 0);
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(h);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Cipher_LibgcryptEcb);

void BM_Hash_Ours(benchmark::State& state) {
  auto buf = Buffer();
  std::string d;
  for (auto _ : state) {
    GostHash(8 * buf.size(), buf.data(), "", "", d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Hash_Ours);

void BM_Hash_NettleGosthash94(benchmark::State& state) {
  auto buf = Buffer();
  uint8_t digest[GOSTHASH94_DIGEST_SIZE];
  for (auto _ : state) {
    gosthash94_ctx ctx;
    gosthash94_init(&ctx);
    gosthash94_update(&ctx, buf.size(), buf.data());
    gosthash94_digest(&ctx, sizeof(digest), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Hash_NettleGosthash94);

void BM_Hash_LibgcryptGostR3411_94(benchmark::State& state) {
  gcry_check_version(nullptr);
  auto buf = Buffer();
  uint8_t digest[32];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_GOSTR3411_94, digest, buf.data(), buf.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Hash_LibgcryptGostR3411_94);

}  // namespace

BENCHMARK_MAIN();
