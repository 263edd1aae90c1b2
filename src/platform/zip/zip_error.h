#pragma once
// The one exception of the zip layer. The code tells callers what went wrong without parsing the text;
// the status codes of package unpacking are built on it.

#include <stdexcept>
#include <string>

namespace kv::zip {

enum class ZipErrorCode {
    NotFound,    // the archive, a volume, a file to add or a requested entry is missing
    Damaged,     // the archive's structure or compressed data is broken
    BadCrc,      // an entry's data does not match its CRC and the listener stopped the work
    Incomplete,  // a volume of the series is missing
    UnsafeName,  // an entry would land outside the target folder, or is a link
    Encrypted,   // an entry carries zip encryption, which these archives never use
    Io           // reading or writing a file failed
};

struct ZipError : std::runtime_error {
    ZipError(ZipErrorCode code, const std::string& message) : std::runtime_error(message), code(code) {}
    ZipErrorCode code;
};

} // namespace kv::zip
