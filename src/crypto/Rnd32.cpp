#include "crypto/Rnd32.h"

#include <chrono>

#include "crypto/gost_hash.h"
#include "crypto/os_random.h"

namespace kv::crypto {

TIdleHandler& ApplicationIdleHandler() {
  static TIdleHandler handler;
  return handler;
}

TRandom::TRandom() {
  TIdleHandler& slot = ApplicationIdleHandler();
  previous_ = slot;
  slot = [this](bool& done) { Idle(done); };
}

TRandom::~TRandom() { ApplicationIdleHandler() = previous_; }

void TRandom::Stir() {
  ++slotIndex_;
  const std::size_t slot = slotIndex_ % 64;
  if (!Ready()) ++readingCount_;
  const uint64_t c =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  pool_[slot] ^= static_cast<uint32_t>(c) ^ static_cast<uint32_t>(c >> 32);
}

void TRandom::Idle(bool& done) {
  if (previous_) {
    previous_(done);
  } else {
    done = true;
  }
  Stir();
  if (done) done = Ready();
}

bool TRandom::GetRandomWords(std::span<uint32_t> words) {
  const std::size_t m = words.size();
  if (m < 1 || m > 8) return false;
  while (!Ready()) Stir();
  // Clock readings taken in a tight loop are close to each other; the system's bytes make the
  // identifiers unpredictable however the pool was stirred.
  uint32_t fresh[64];
  OsRandomBytes(fresh, sizeof(fresh));
  for (std::size_t i = 0; i < 64; ++i) pool_[i] ^= fresh[i];
  uint8_t bytes[256];
  for (std::size_t i = 0; i < 64; ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(pool_[i] >> (8 * b));
  }
  uint32_t h[8];
  OldGostHash(sizeof(bytes), bytes, h);
  readingCount_ = 0;
  const std::size_t n = 8 / m;
  for (std::size_t i = 0; i < m; ++i) {
    uint32_t x = 0;
    for (std::size_t j = 0; j < n; ++j) x ^= h[i * n + j];
    words[i] = x;
  }
  return true;
}

TRandom& RandomInstance() {
  // The idle event is made first so that it outlives the pool, whose destructor writes to it.
  ApplicationIdleHandler();
  static TRandom instance;
  return instance;
}

std::string RandomIdFromWords(std::span<const uint32_t, 8> words, int length) {
  if (length <= 0) return {};
  if (length > 48) length = 48;
  const int perValue = (length + 15) / 16;
  std::string id(static_cast<std::size_t>(length), '0');
  for (int j = 0; j < 16; ++j) {
    uint32_t c = (j % 2 == 0) ? (words[j / 2] & 0xFFFF) : (words[j / 2] >> 16);
    for (int i = 1; i <= perValue; ++i) {
      const int p = j * perValue + i;
      if (p > length) return id;
      id[static_cast<std::size_t>(p - 1)] = kRandomIdAlphabet[c % 36];
      c /= 36;
    }
  }
  return id;
}

std::string GenerateRandomId(int length) {
  if (length <= 0) return {};
  uint32_t w[8];
  RandomInstance().GetRandomWords(w);
  return RandomIdFromWords(w, length);
}

}  // namespace kv::crypto
