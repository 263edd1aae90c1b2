#pragma once
// A 512-bit signature of the old scheme made on the number-level core with the standard's example
// parameters and fixed x and k, so the example is the same on every run.

#include "crypto/gost_hash.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign_core.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kv::crypto::records {
namespace {

std::string Hex(const TLongNum& n, std::size_t words) {
  std::array<uint32_t, 16> w{};
  LongToWords(n, std::span<uint32_t>(w.data(), words));
  return WordsToHex(std::span<const uint32_t>(w.data(), words));
}

TLongNum Num(std::string_view hex) {
  std::array<uint32_t, 16> w{};
  EXPECT_TRUE(HexToWords(hex, std::span<uint32_t>(w.data(), hex.size() / 8)));
  TLongNum n;
  LongFromWords(std::span<const uint32_t>(w.data(), hex.size() / 8), n);
  return n;
}

struct OldExample {
  QString key, signature;
};

// x and k fixed, so the example is the same on every run.
OldExample MakeOldSignature(const QByteArray& text) {
  TGostDomain d;
  EXPECT_TRUE(LoadGostDomain(kOldGostP, kOldGostQ, kOldGostA, 128, 64, d));
  const TLongNum x = Num("30363145BE5D7D1B4E9F3C6A2B8D0F1E2A3B4C5D6E7F8091A2B3C4D5E6F70819");
  TLongNum y, k = Num("90F3A564439242F5186EBB224C8E223811B7105C64E4F5390807E6362DF4C72A"), r, s, h;
  LongPowMod(d.a, x, d.p, y);
  uint32_t digest[8];
  OldGostHash(std::size_t(text.size()), reinterpret_cast<const uint8_t*>(text.constData()), digest);
  LongFromWords(std::span<const uint32_t>(digest, 8), h);
  GostSignNumbers(d, h, x, k, r, s);
  return {QString::fromStdString(Hex(y, 16)), QString::fromStdString(Hex(r, 8) + Hex(s, 8))};
}

}  // namespace
}  // namespace kv::crypto::records
