#pragma once
// GOST R 34.11-94. The hash works on bytes in memory order; a 32-byte block or digest is a 256-bit
// little-endian number, and the digest text is that number in the hex convention (digest byte 31
// first).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/gost_sbox.h"

namespace kv::crypto {

// The digest of `length` bytes (length 0 allowed: one compression of a zero block) with the given
// S-box set and start vector (eight words, word 0 the low 32 bits), as eight words.
void GostHashWords(const TGostSBox& sbox, const uint8_t* message, std::size_t length,
                   const uint32_t start[8], uint32_t digest[8]);

// The digest of the `length` message bytes followed by the `tailLength` tail bytes (the padding of
// a text, hashed without copying the text). The message is read in place.
void GostHashWords(const TGostSBox& sbox, const uint8_t* message, std::size_t length, const uint8_t* tail,
                   std::size_t tailLength, const uint32_t start[8], uint32_t digest[8]);

// Hashes lengthBits / 8 bytes of message. lengthBits must be a non-zero multiple of 8 and message
// non-null; the S-box text empty (default set) or 128 hex digits; the start vector empty (zero) or
// 64 hex digits, read like a key. On success writes the 64-digit digest text and returns true.
bool GostHash(uint64_t lengthBits, const uint8_t* message, std::string_view sboxHex,
              std::string_view startHex, std::string& digestHex);

// The byte-length form kept for the entropy pool and the old-signature verifier: default S-boxes,
// zero start vector, any length (an empty message included), digest as eight words. Never fails.
void OldGostHash(std::size_t length, const uint8_t* message, uint32_t digest[8]);

}  // namespace kv::crypto
