#pragma once
// Modular exponentiation for an odd modulus: Montgomery multiplication on 64-bit limbs with a
// fixed 4-bit window and a table read that touches every entry, so the time and the memory
// accesses depend on the exponent's length only, never on its bits.

#include <cstddef>
#include <cstdint>

namespace kv::crypto {

// r[0..lm-1] = a^e mod m, digits in base 2^32 least significant first. Requires m odd, m[lm-1] != 0,
// lm <= 66, a < m (la <= lm) and le <= 66. e = 0 gives 1 mod m.
void PowModOdd(const uint32_t* a, std::size_t la, const uint32_t* e, std::size_t le, const uint32_t* m,
               std::size_t lm, uint32_t* r);

}  // namespace kv::crypto
