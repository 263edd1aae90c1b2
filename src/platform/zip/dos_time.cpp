#include "platform/zip/dos_time.h"

namespace kv::zip {

DosStamp toDosStamp(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {0, uint16_t((1 << 5) | 1)};
    const int year = tm.tm_year + 1900;
    if (year < 1980) return {0, uint16_t((1 << 5) | 1)};
    if (year > 2107) return {uint16_t((23 << 11) | (59 << 5) | 29), uint16_t((127 << 9) | (12 << 5) | 31)};
    DosStamp s;
    s.time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    s.date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return s;
}

std::time_t fromDosStamp(DosStamp s) {
    std::tm tm{};
    tm.tm_year = ((s.date >> 9) & 0x7F) + 80;
    tm.tm_mon = ((s.date >> 5) & 0x0F) - 1;
    tm.tm_mday = s.date & 0x1F;
    tm.tm_hour = (s.time >> 11) & 0x1F;
    tm.tm_min = (s.time >> 5) & 0x3F;
    tm.tm_sec = (s.time & 0x1F) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace kv::zip
