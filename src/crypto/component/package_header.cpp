#include "crypto/component/package_header.h"

#include "crypto/component/secure_wipe.h"
#include "crypto/gost_cipher.h"
#include "crypto/hex_words.h"

#include <cstring>

namespace kv::crypto {

TPackageHeader PackageHeader{};

void FillPackageTag(TPackageHeader& header, const QString& versionTag) {
  std::memcpy(header.data(), kPackageMagic, kPackageMagicSize);
  header[kPackageMagicSize] = 0;
  const QByteArray tag = versionTag.toLatin1().left(kPackageTagSize);
  for (std::size_t i = 0; i < kPackageTagSize; ++i)
    header[kPackageTagOffset + i] = i < std::size_t(tag.size()) ? uint8_t(tag[qsizetype(i)]) : 0;
}

bool HasPackageMagic(const TPackageHeader& header) {
  return std::memcmp(header.data(), kPackageMagic, kPackageMagicSize) == 0;
}

bool SealSessionKey(TPackageHeader& header, std::string_view sessionKeyHex, std::string_view passwordKeyHex) {
  uint32_t words[8] = {};
  if (sessionKeyHex.size() != 64 || !HexToWords(sessionKeyHex, words)) return false;
  uint8_t block[kSessionKeySize];
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b) block[4 * i + b] = uint8_t(words[i] >> (8 * b));
  WipeMemory(words, sizeof words);
  uint8_t sealed[kSessionKeySize];
  const bool ok = GostEncryptECB(kSessionKeySize / 8, block, sealed, "", passwordKeyHex);
  WipeMemory(block, sizeof block);
  if (ok) std::memcpy(header.data() + kSessionKeyOffset, sealed, kSessionKeySize);
  return ok;
}

bool OpenSessionKey(const TPackageHeader& header, std::string_view passwordKeyHex, std::string& sessionKeyHex) {
  uint8_t block[kSessionKeySize];
  if (!GostDecryptECB(kSessionKeySize / 8, header.data() + kSessionKeyOffset, block, "", passwordKeyHex))
    return false;
  uint32_t words[8];
  for (int i = 0; i < 8; ++i)
    words[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
  Wipe(sessionKeyHex);
  sessionKeyHex = WordsToHex(words);
  WipeMemory(words, sizeof words);
  WipeMemory(block, sizeof block);
  return true;
}

}  // namespace kv::crypto
