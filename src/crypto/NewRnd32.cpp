#include "crypto/NewRnd32.h"

#include <ctime>
#include <mutex>
#include <vector>

#include "crypto/gost_cipher.h"
#include "crypto/gost_hash.h"
#include "crypto/os_random.h"

namespace kv::crypto {
namespace {

void Today(uint32_t d[2]) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  DateBlock(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday, d);
}

struct TGenerator {
  std::mutex lock;
  TKeyGenState state;

  // The generator never runs from an all-zero state: it starts from the system's random source.
  TGenerator() {
    OsRandomBytes(state.v, sizeof(state.v));
    OsRandomBytes(state.k, sizeof(state.k));
    state.s = DefaultSBox();
    Today(state.d);
  }
};

TGenerator& Generator() {
  static TGenerator g;
  return g;
}

void AppendWords(std::vector<uint8_t>& out, std::span<const uint32_t> w) {
  for (uint32_t x : w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
}

}  // namespace

uint32_t NextRandomWord(TKeyGenState& st) {
  uint32_t word = 0;
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t n1 = st.d[0] ^ st.v[0], n2 = st.d[1] ^ st.v[1];
    GostEncryptBlock(st.s, st.k, n1, n2);
    word = (word >> 1) | (n2 & 0x80000000u);
    n1 ^= st.d[0];
    n2 ^= st.d[1];
    GostEncryptBlock(st.s, st.k, n1, n2);
    st.v[0] = n1;
    st.v[1] = n2;
  }
  return word;
}

uint32_t NextRandomWord() {
  TGenerator& g = Generator();
  std::lock_guard guard(g.lock);
  return NextRandomWord(g.state);
}

void RandomWords(std::span<uint32_t> words) {
  TGenerator& g = Generator();
  std::lock_guard guard(g.lock);
  for (uint32_t& w : words) w = NextRandomWord(g.state);
}

void DateBlock(int year, int month, int dayOfWeek, int day, uint32_t d[2]) {
  d[0] = (static_cast<uint32_t>(year) & 0xFFFF) | ((static_cast<uint32_t>(month) & 0xFFFF) << 16);
  d[1] = (static_cast<uint32_t>(dayOfWeek) & 0xFFFF) | ((static_cast<uint32_t>(day) & 0xFFFF) << 16);
}

bool InitRandom(std::span<const uint32_t> seedData, std::span<const uint32_t> keyData) {
  if (seedData.size() < 2 || keyData.size() < 8) return false;
  uint32_t fresh[10];
  OsRandomBytes(fresh, sizeof(fresh));
  TGenerator& g = Generator();
  std::lock_guard guard(g.lock);
  TKeyGenState& st = g.state;
  // The drawing alone carries little entropy (its bytes are mostly the white of the pad): it is
  // hashed together with what the generator holds and fresh system bytes into the new key.
  std::vector<uint8_t> material;
  material.reserve(4 * (20 + seedData.size() + keyData.size()));
  AppendWords(material, st.k);
  AppendWords(material, st.v);
  AppendWords(material, fresh);
  AppendWords(material, keyData.first(8));
  AppendWords(material, seedData.first(2));
  AppendWords(material, keyData);
  AppendWords(material, seedData);
  OldGostHash(material.size(), material.data(), st.k);
  st.v[0] ^= fresh[8] ^ seedData[0];
  st.v[1] ^= fresh[9] ^ seedData[1];
  st.s = DefaultSBox();
  Today(st.d);
  std::fill(material.begin(), material.end(), 0);
  volatile uint32_t* f = fresh;
  for (int i = 0; i < 10; ++i) f[i] = 0;
  return true;
}

}  // namespace kv::crypto
