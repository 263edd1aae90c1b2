#pragma once
// The older capacity of the big-number arithmetic: 33 digits (up to 1056 bits), for the
// verification of 512-bit signatures. Same operations as NewLmath32.h on the smaller number.

#include "crypto/hex_words.h"
#include "crypto/long_math.h"

namespace kv::crypto::lmath32 {

inline constexpr std::size_t kCapacity = 33;
using TLongNum = TLongNumOf<kCapacity>;

inline const TLongNum& LongZero = kLongZero<kCapacity>;
inline const TLongNum& LongOne = kLongOne<kCapacity>;
inline const TLongNum& LongTwo = kLongTwo<kCapacity>;
inline const TLongNum& LongBase = kLongBase<kCapacity>;

}  // namespace kv::crypto::lmath32
