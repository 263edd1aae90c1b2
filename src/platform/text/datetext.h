#pragma once
// Date and time texts that do not depend on the locale: "dd.mm.yyyy", "dd.mm.yyyy hh:nn:ss",
// "dd.mm.yy", and the month names in the genitive for printouts ("12 березня 2024 року").

#include <optional>
#include <string>
#include <string_view>

namespace kv::text {

struct DateParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool operator==(const DateParts&) const = default;
};

bool isValidDate(int year, int month, int day);

std::string formatDate(const DateParts& d);          // dd.mm.yyyy
std::string formatDateTime(const DateParts& d);      // dd.mm.yyyy hh:nn:ss
std::string formatShortDate(const DateParts& d);     // dd.mm.yy

// How a date text may be written beyond "dd.mm.yyyy". Only the imports of other programs' data read
// two-digit years; everything typed in the program keeps refusing them.
struct DateReadOptions {
    bool twoDigitYear = false;  // "dd.mm.yy": yy below 50 is 20yy, else 19yy
};

// "dd.mm.yyyy" or "dd.mm.yyyy hh:nn:ss" (also "d.m.yyyy"); nothing when the text is no real date.
std::optional<DateParts> parseDate(std::string_view text, DateReadOptions options = {});

// "січня" … "грудня" for 1 … 12, empty otherwise (UTF-8).
std::string monthGenitive(int month);
// "12 березня 2024 року" (UTF-8): the day, the month in the genitive, the year and " року".
std::string longDateText(const DateParts& d);

} // namespace kv::text
