#include "datetext.h"

#include <cstdio>

namespace kv::text {

bool isValidDate(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string formatDate(const DateParts& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day % 100, d.month % 100, d.year % 10000);
    return buf;
}

std::string formatDateTime(const DateParts& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d.day % 100, d.month % 100,
                  d.year % 10000, d.hour % 100, d.minute % 100, d.second % 100);
    return buf;
}

std::string formatShortDate(const DateParts& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", d.day % 100, d.month % 100, d.year % 100);
    return buf;
}

namespace {
bool readNumber(std::string_view s, size_t& pos, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}
bool expect(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) { ++pos; return true; }
    return false;
}
} // namespace

std::optional<DateParts> parseDate(std::string_view s, DateReadOptions options) {
    DateParts d;
    size_t pos = 0;
    if (!readNumber(s, pos, 2, d.day) || !expect(s, pos, '.') || !readNumber(s, pos, 2, d.month) ||
        !expect(s, pos, '.'))
        return std::nullopt;
    const size_t yearStart = pos;
    if (!readNumber(s, pos, 4, d.year)) return std::nullopt;
    if (pos - yearStart == 2) {
        if (!options.twoDigitYear) return std::nullopt;
        d.year += d.year < 50 ? 2000 : 1900;
    }
    if (pos < s.size()) {
        if (!expect(s, pos, ' ') || !readNumber(s, pos, 2, d.hour) || !expect(s, pos, ':') ||
            !readNumber(s, pos, 2, d.minute))
            return std::nullopt;
        if (pos < s.size() && (!expect(s, pos, ':') || !readNumber(s, pos, 2, d.second)))
            return std::nullopt;
        if (pos != s.size() || d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
    }
    if (!isValidDate(d.year, d.month, d.day)) return std::nullopt;
    return d;
}

std::string monthGenitive(int month) {
    static const char* const kNames[] = {"січня",  "лютого",  "березня",  "квітня",
                                         "травня", "червня",  "липня",    "серпня",
                                         "вересня", "жовтня", "листопада", "грудня"};
    if (month < 1 || month > 12) return {};
    return kNames[month - 1];
}

std::string longDateText(const DateParts& d) {
    return std::to_string(d.day) + " " + monthGenitive(d.month) + " " + std::to_string(d.year) + " року";
}

} // namespace kv::text
