#pragma once
// The key generator: a deterministic generator on the GOST block cipher that supplies the secret
// numbers (signing values, secret keys, archive session keys). It is seeded from the operating
// system's random source when it is first used, and InitRandom mixes the operator's drawing in.
// One generator per process, guarded by a lock.

#include <cstdint>
#include <span>

#include "crypto/gost_sbox.h"

namespace kv::crypto {

struct TKeyGenState {
  uint32_t v[2] = {};  // the running value V
  uint32_t k[8] = {};  // the key K
  uint32_t d[2] = {};  // the date block D: year, month, day of the week, day as 16-bit values
  TGostSBox s{};       // the S-box table S
};

// One word of 32 bits from the state, one bit per round: T = E_K(D xor V); the bit is the top bit of
// T's second word and enters at bit 31 of the word shifted right; V = E_K(T xor D). The first bit
// produced ends in bit 0.
uint32_t NextRandomWord(TKeyGenState& state);

// One word from the process's generator.
uint32_t NextRandomWord();

// Fills each word in turn from the process's generator.
void RandomWords(std::span<uint32_t> words);

// The date block for a local date (day of the week 0 = Sunday).
void DateBlock(int year, int month, int dayOfWeek, int day, uint32_t d[2]);

// Seeds the process's generator from the drawing pad's seed and key data (the pad's two arrays;
// at least 2 and 8 elements): V gets seed elements 0-1 and K key elements 0-7, each mixed with the
// generator's current state, fresh system random bytes and the whole of both arrays; S becomes the
// default S-box set and D today's local date. False, nothing changed, for shorter arrays.
bool InitRandom(std::span<const uint32_t> seedData, std::span<const uint32_t> keyData);

}  // namespace kv::crypto
