#pragma once
// The verifier of signatures made with the keys of earlier program versions: GOST R 34.10-94 with
// the standard's 512-bit example parameters, over the unpadded byte-length hash. Nothing signs
// with this scheme any more; old operators' signatures must still verify.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>

namespace kv::crypto::records {

inline constexpr int kOldWords = 16;
inline constexpr int kOldBufferBytes = 64;

// keyWords: y, least significant word first. signWords: words 0-7 s, words 8-15 r, each least
// significant word first. True exactly when the signature is valid; a key outside 2 .. p - 1 or
// whose order is not q (y^q mod p != 1) never verifies.
bool OldVerifySign(std::size_t length, const uint8_t* text, const uint32_t keyWords[kOldWords],
                   const uint32_t signWords[kOldWords]);

// A stored hex text (a 128-digit key, or a signature r then s) as the 16 words of the old buffers:
// zero-filled, then the number's bytes least significant first. Nothing when the text is longer
// than the buffer, of odd length or not hex: such a key or signature never verifies.
std::optional<std::array<uint32_t, kOldWords>> OldBufferWords(const QString& hex);

// OldVerifySign on the stored texts.
bool OldVerifyHex(const QByteArray& text, const QString& publicKeyHex, const QString& signatureHex);

}  // namespace kv::crypto::records
