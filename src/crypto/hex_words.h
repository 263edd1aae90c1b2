#pragma once
// Word arrays (32-bit words, least significant first, no count) and the system's hex convention:
// a multi-word value is one big hexadecimal number, most significant digit first, upper case when
// written, either case accepted when read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::crypto {

// Reads hex text into words: the text is cut into 8-digit pieces from its start and piece i becomes
// word (pieces - 1 - i). Takes a text whose length is a multiple of 8, of at most 8 * words.size()
// digits 0-9, A-F, a-f; fewer pieces fill only the low words. Returns false (words untouched)
// otherwise.
bool HexToWords(std::string_view hex, std::span<uint32_t> words);

// Writes the words, most significant first, as 8 upper-case hex digits each (8 * words.size()
// characters).
std::string WordsToHex(std::span<const uint32_t> words);

// A += B over A's length with carry; the carry out of the top word is lost.
void WordsAdd(std::span<uint32_t> a, std::span<const uint32_t> b);
// A += w with carry through the words above; the final carry is lost.
void WordsAddWord(std::span<uint32_t> a, uint32_t w);
// D[i] = S1[i] xor S2[i] for every word of D (S1 and S2 at least as long as D).
void WordsXor(std::span<uint32_t> d, std::span<const uint32_t> s1, std::span<const uint32_t> s2);

}  // namespace kv::crypto
