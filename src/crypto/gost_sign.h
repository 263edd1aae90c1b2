#pragma once
// GOST R 34.10-94 signatures on hex texts. Empty p, q, a texts select the built-in 1024-bit set
// (gost_params.h); given ones must be 256, 64 and 256 hex digits. Secret key x: 64 digits; public
// key y = a^x mod p: 256 digits; hash: 64 digits (the digest read little-endian); signature:
// 128 digits, r then s. Every function answers with a success flag and never throws.

#include <string>
#include <string_view>

namespace kv::crypto {

// A new key pair from the key generator: secretKeyHex gets x (uniform in 1 .. q - 1, 64 digits),
// publicKeyHex gets y (256 digits). False, outputs untouched, for a bad parameter text.
bool GostGenKeys(std::string_view p, std::string_view q, std::string_view a, std::string& publicKeyHex,
                 std::string& secretKeyHex);

// Signs the hash with the secret key, k drawn uniform in 1 .. q - 1 from the key generator.
// signatureHex gets r and s, 64 digits each. False, output untouched, when the hash or the key is not
// 64 hex digits or a parameter text is bad.
bool GostSign(std::string_view hashHex, std::string_view secretKeyHex, std::string_view p,
              std::string_view q, std::string_view a, std::string& signatureHex);

// Checks a signature. False (malformed input) when the public key is not 256 hex digits, the
// signature not 128, the hash not 64, or a parameter text is bad; otherwise true with valid set.
// r or s outside 1 .. q - 1 and a public key outside 2 .. p - 1 or with y^q mod p != 1 are invalid.
bool GostVerify(std::string_view hashHex, std::string_view publicKeyHex, std::string_view signatureHex,
                std::string_view p, std::string_view q, std::string_view a, bool& valid);

// 64 hex digits of eight fresh words from the key generator (session keys of encrypted archives).
std::string RandomKeyHex();

}  // namespace kv::crypto
