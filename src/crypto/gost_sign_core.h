#pragma once
// GOST R 34.10-94 on numbers, beneath the hex interface of gost_sign.h; any parameter size that
// fits the arithmetic (the 512-bit set of the old scheme as well as the 1024-bit one).

#include <string_view>

#include "crypto/NewLmath32.h"

namespace kv::crypto {

struct TGostDomain {
  TLongNum p, q, a;
};

// Reads p and q and a of pDigits / qDigits / pDigits hex digits; an empty text takes the built-in
// set's value. False for other lengths, bad hex, p < 3 or q < 2.
bool LoadGostDomain(std::string_view p, std::string_view q, std::string_view a, std::size_t pDigits,
                    std::size_t qDigits, TGostDomain& out);

// A number uniform in 1 .. q - 1 from the key generator: the bit length of q is drawn and values
// outside the range are rejected.
void RandomBelow(const TLongNum& q, TLongNum& out);

// r = (a^k mod p) mod q, s = (x*r + k*h) mod q with h = 1 when h mod q = 0; k steps down by one while
// r or s is zero (and is drawn afresh should it reach zero). k is wiped.
void GostSignNumbers(const TGostDomain& d, const TLongNum& h, const TLongNum& x, TLongNum& k,
                     TLongNum& r, TLongNum& s);

// Whether (r, s) is a valid signature of h under y: r and s in 1 .. q - 1, y in 2 .. p - 1 of order
// q, and u = ((a^z1 * y^z2) mod p) mod q equal to r.
bool GostVerifyNumbers(const TGostDomain& d, const TLongNum& h, const TLongNum& y, const TLongNum& r,
                       const TLongNum& s);

// Wipes a number holding a secret.
void WipeLong(TLongNum& n);

}  // namespace kv::crypto
