#pragma once
// Substitution tables of GOST 28147-89. An S-box set is eight rows S1..S8 of sixteen 4-bit
// entries, written as 128 hex digits (row r is digits 16(r-1)+1..16r; the j-th digit of a row is its
// output for input j); S1 substitutes bits 0-3 of a word, S8 bits 28-31.

#include <cstdint>
#include <string_view>

namespace kv::crypto {

// The test parameter set of GOST R 34.11-94 (K1..K8 of the standard's example): the set every
// caller uses, chosen by an empty S-box text.
inline constexpr std::string_view kDefaultSBoxHex =
    "4A92D80E6B1C7F53EB4C6DFA23810759581DA342EFC7609B7DA1089FE46CB253"
    "6C715FD84A9E03B24BA0721D36859CFEDB413F590AE7682C1FD057A4923E6B8C";

// The rows expanded per byte of the word, with the rotation by 11 bits folded in, so that a round
// costs four table look-ups.
struct TGostSBox {
  uint32_t t[4][256];
};

// Expands an S-box text; an empty text gives the default set. False for anything but empty or
// 128 hex digits.
bool LoadSBox(std::string_view sboxHex, TGostSBox& out);

// The default set, expanded once.
const TGostSBox& DefaultSBox();

}  // namespace kv::crypto
