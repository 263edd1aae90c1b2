#pragma once
// The header of an encrypted package: 46 bytes at the start of its last volume.
//   0  7  magic "VOR TEL"
//   7  1  zero
//   8  6  version tag of the writing program ("KV" and four digits)
//  14 32  the session key as eight words K0..K7, 4 little-endian bytes each, K0 first, encrypted
//         in simple replacement under the password key
// Every volume ends in its pad count P (0..7), a 32-bit little-endian signed integer, after its
// gamma-encrypted data of L + P bytes.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::crypto {

inline constexpr std::size_t kPackageHeaderSize = 46;
inline constexpr std::size_t kPackageMagicSize = 7;
inline constexpr std::size_t kPackageTagOffset = 8;
inline constexpr std::size_t kPackageTagSize = 6;
inline constexpr std::size_t kSessionKeyOffset = 14;
inline constexpr std::size_t kSessionKeySize = 32;
inline constexpr std::size_t kPadCountSize = 4;
inline constexpr int kMaxPadCount = 7;
inline constexpr char kPackageMagic[] = "VOR TEL";

using TPackageHeader = std::array<uint8_t, kPackageHeaderSize>;

// The header read or written last. The package writers fill its first 14 bytes (FillPackageTag)
// before EncodeArchive, which fills the rest.
extern TPackageHeader PackageHeader;

// Magic, zero byte and the version tag (cut or zero-padded to 6 bytes) into the first 14 bytes.
void FillPackageTag(TPackageHeader& header, const QString& versionTag);

bool HasPackageMagic(const TPackageHeader& header);

// The session key (64 hex digits) encrypted under the password key into bytes 14-45. False, the
// header untouched, for a key that is not 64 hex digits.
bool SealSessionKey(TPackageHeader& header, std::string_view sessionKeyHex, std::string_view passwordKeyHex);
// The session key back from bytes 14-45. False for a password key that is not 64 hex digits.
bool OpenSessionKey(const TPackageHeader& header, std::string_view passwordKeyHex, std::string& sessionKeyHex);

}  // namespace kv::crypto
