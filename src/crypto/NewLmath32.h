#pragma once
// The current capacity of the big-number arithmetic: 65 digits (up to 2080 bits), enough for a
// product of two 1024-bit values and the extra digit of the remainder step. It serves the 1024-bit
// signatures, the cipher and the hash.

#include "crypto/hex_words.h"
#include "crypto/long_math.h"

namespace kv::crypto {

inline constexpr std::size_t kNewLmathCapacity = 65;
using TLongNum = TLongNumOf<kNewLmathCapacity>;

inline const TLongNum& LongZero = kLongZero<kNewLmathCapacity>;
inline const TLongNum& LongOne = kLongOne<kNewLmathCapacity>;
inline const TLongNum& LongTwo = kLongTwo<kNewLmathCapacity>;
inline const TLongNum& LongBase = kLongBase<kNewLmathCapacity>;

}  // namespace kv::crypto
