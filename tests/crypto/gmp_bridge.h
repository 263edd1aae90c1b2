#pragma once
// Conversions between our numbers and GMP's, for the cross-checks.

#include <gmp.h>

#include <string>

#include "crypto/long_math.h"

namespace kv::crypto::testing {

template <std::size_t N>
void ToMpz(const TLongNumOf<N>& a, mpz_t out) {
  mpz_import(out, a.w[0], -1, sizeof(uint32_t), 0, 0, &a.w[1]);
}

// Only for values that fit the capacity.
template <std::size_t N>
TLongNumOf<N> FromMpz(const mpz_t v) {
  TLongNumOf<N> r;
  std::size_t count = 0;
  mpz_export(&r.w[1], &count, -1, sizeof(uint32_t), 0, 0, v);
  r.w[0] = static_cast<uint32_t>(count);
  return r;
}

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(const char* hex) { mpz_init_set_str(v, hex, 16); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
};

}  // namespace kv::crypto::testing
