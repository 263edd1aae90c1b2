#pragma once
// Remainder of long division on plain digit arrays (base 2^32, least significant first), the core
// of LongMod and of the Montgomery set-up.

#include <cstddef>
#include <cstdint>

namespace kv::crypto {

// The longest dividend ModWords takes, in digits (a product of two numbers of the larger capacity).
inline constexpr std::size_t kMaxModDigits = 136;

// r[0..lv-1] = u mod v. v must have a non-zero top digit v[lv-1]; lu <= kMaxModDigits (longer
// dividends give zero). u and r may overlap.
void ModWords(const uint32_t* u, std::size_t lu, const uint32_t* v, std::size_t lv, uint32_t* r);

}  // namespace kv::crypto
