#include "platform/text/datetext.h"
#include "platform/text/qt_text.h"

#include <gtest/gtest.h>

using namespace kv::text;

TEST(DateText, Formats) {
    const DateParts d{2024, 3, 5, 7, 8, 9};
    EXPECT_EQ(formatDate(d), "05.03.2024");
    EXPECT_EQ(formatDateTime(d), "05.03.2024 07:08:09");
    EXPECT_EQ(formatShortDate(d), "05.03.24");
    EXPECT_EQ(formatDateTime({9999, 12, 31}), "31.12.9999 00:00:00");
    EXPECT_EQ(longDateText(DateParts{2024, 3, 12}), "12 березня 2024 року");
}

TEST(DateText, MonthNamesInTheGenitive) {
    const char* names[] = {"січня", "лютого", "березня", "квітня", "травня", "червня",
                           "липня", "серпня", "вересня", "жовтня", "листопада", "грудня"};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(monthGenitive(m), names[m - 1]);
    EXPECT_EQ(monthGenitive(0), "");
    EXPECT_EQ(monthGenitive(13), "");
}

TEST(DateText, Parsing) {
    EXPECT_EQ(parseDate("05.03.2024"), (DateParts{2024, 3, 5}));
    EXPECT_EQ(parseDate("5.3.2024 7:08:09"), (DateParts{2024, 3, 5, 7, 8, 9}));
    EXPECT_EQ(parseDate("29.02.2024"), (DateParts{2024, 2, 29}));
    for (const char* bad : {"", "29.02.2023", "31.04.2024", "05-03-2024", "05.03.2024x", "05.03.2024 25:00", "1.1"})
        EXPECT_FALSE(parseDate(bad).has_value()) << bad;
    // Two-digit years only when the reader asks for them; 49 is still this century, 50 the last.
    EXPECT_FALSE(parseDate("31.12.01").has_value());
    EXPECT_EQ(parseDate("31.12.01", {.twoDigitYear = true}), (DateParts{2001, 12, 31}));
    EXPECT_EQ(parseDate("1.2.49", {.twoDigitYear = true}), (DateParts{2049, 2, 1}));
    EXPECT_EQ(parseDate("1.2.50", {.twoDigitYear = true}), (DateParts{1950, 2, 1}));
    EXPECT_EQ(parseDate("1.2.2050", {.twoDigitYear = true}), (DateParts{2050, 2, 1}));
    EXPECT_FALSE(parseDateText(QStringLiteral("01.09.01")).isValid());
    EXPECT_EQ(dateText(QDate(2001, 9, 1)), QStringLiteral("01.09.2001"));
    EXPECT_EQ(dateText(QDate()), QString());
    EXPECT_EQ(parseDateText(QStringLiteral(" 01.09.2001 ")), QDate(2001, 9, 1));
}
