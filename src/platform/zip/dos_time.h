#pragma once
// DOS date and time stamps as zip entries carry them: local time, two-second resolution, 1980-2107.
// Files are compared with their archive entries at this resolution.

#include <cstdint>
#include <ctime>

namespace kv::zip {

struct DosStamp {
    uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
    uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
    friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

// Out-of-range times are clamped to the first or last representable stamp.
DosStamp toDosStamp(std::time_t t);
std::time_t fromDosStamp(DosStamp stamp);

} // namespace kv::zip
