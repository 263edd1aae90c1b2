#pragma once
// One entry of an archive's central directory, as listed.

#include <cstdint>
#include <ctime>
#include <string>

namespace kv::zip {

struct ZipEntry {
    std::string name;        // as stored: cp1251 bytes, or UTF-8 when `utf8` says the archive marks it so
    bool utf8 = false;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint16_t dosTime = 0, dosDate = 0;
    std::time_t mtime = 0;   // the DOS stamp as local time
    bool isDir = false;
    uint32_t crc = 0;

    // The name as UTF-8, the form every path and mask of the program uses.
    std::string utf8Name() const;
};

} // namespace kv::zip
