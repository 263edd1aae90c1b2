#pragma once
// GOST 28147-89: the basic step, simple replacement (ECB) and the system's gamma mode with
// feedback. A block is 8 bytes read as two little-endian words, N1 from bytes 0-3 and N2 from
// bytes 4-7. A key is 64 hex digits (the last 8 are K0, the first 8 K7).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/gost_sbox.h"

namespace kv::crypto {

// Synchronisation value of the gamma mode used when the caller passes an empty text.
inline constexpr std::string_view kDefaultSyncHex = "3C41A7F20B96E5D8";

// 32 rounds in the encryption key order (K0..K7 three times, then K7..K0), in place.
void GostEncryptBlock(const TGostSBox& s, const uint32_t key[8], uint32_t& n1, uint32_t& n2);
// 32 rounds in the decryption key order (K0..K7 once, then K7..K0 three times), in place.
void GostDecryptBlock(const TGostSBox& s, const uint32_t key[8], uint32_t& n1, uint32_t& n2);

// M independent blocks, each with its own key, encrypted in lockstep: the rounds of one block
// depend on each other, so interleaving blocks keeps the processor busy. Same result as M calls of
// GostEncryptBlock.
template <int M>
void GostEncryptBlocks(const TGostSBox& s, const uint32_t* const keys[M], uint32_t n1[M], uint32_t n2[M]);

// Simple replacement of n blocks from in to out (out may be in). S-box text empty (default) or
// 128 hex digits; key 64 hex digits. False, with out untouched, for bad hex, n = 0 or a null buffer.
bool GostEncryptECB(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view sboxHex,
                    std::string_view keyHex);
bool GostDecryptECB(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view sboxHex,
                    std::string_view keyHex);

// Gamma mode with feedback over n blocks, from the last block to the first: the encrypted
// synchronisation value masks the last block, and each block is masked by the encryption of the
// ciphertext block after it. Sync text empty (default) or 16 hex digits (the last 8 are N1).
// out may be in, for both directions. False, with out untouched, as for ECB or for a bad sync text.
bool GostEncryptGamma(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view keyHex,
                      std::string_view sboxHex, std::string_view syncHex);
bool GostDecryptGamma(std::size_t n, const uint8_t* in, uint8_t* out, std::string_view keyHex,
                      std::string_view sboxHex, std::string_view syncHex);

}  // namespace kv::crypto
