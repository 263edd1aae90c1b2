#include "requests/window/anketabufferops.h"
#include "requests/window/frmAnketa.h"
#include "requests/window/pibnames.h"

#include <gtest/gtest.h>

using namespace kv::requests;

namespace {
const QChar S(8);
}

TEST(PibNames, SplitKeepsEveryPart) {
    struct Case { QString pib, ln, fn, mn; };
    const Case cases[] = {
        {"", "", "", ""},
        {QString("Іваненко") + S + "Іван" + S + "Петрович", "Іваненко", "Іван", "Петрович"},
        {QString("Іваненко") + S + "Іван" + S, "Іваненко", "Іван", ""},
        {"Іваненко Іван Петрович", "Іваненко", "Іван", "Петрович"},
        // Without a second separator the tail is the first name, not dropped.
        {QString("Іваненко") + S + "Ів", "Іваненко", "Ів", ""},
        {"Іваненко", "Іваненко", "", ""},
        {QString("Іваненко") + S + "  Іван" + S + "  Петрович", "Іваненко", "Іван", "Петрович"},
        // A code 8 separator wins over spaces inside a part.
        {QString("Кос Іваненко") + S + "Іван" + S + "Петрович", "Кос Іваненко", "Іван", "Петрович"},
    };
    for (const auto& c : cases) {
        const PibParts p = SplitPibText(c.pib);
        EXPECT_EQ(p.surname, c.ln) << c.pib.toStdString();
        EXPECT_EQ(p.firstName, c.fn) << c.pib.toStdString();
        EXPECT_EQ(p.patronymic, c.mn) << c.pib.toStdString();
        if (!c.pib.isEmpty()) {  // a split name joined again keeps every part
            const PibParts again = SplitPibText(JoinPib(p, S));
            EXPECT_EQ(again.surname + again.firstName + again.patronymic, p.surname + p.firstName + p.patronymic);
        }
    }
}

TEST(PibNames, JoinCleansParts) {
    EXPECT_EQ(JoinPib({"  Іваненко ", "Іван   Марія", ""}, S), QString("Іваненко") + S + "Іван Марія" + S);
}

TEST(PasteDpClass, ByTargetDocumentType) {
    struct Case { int okr; QString in, out; };
    const Case cases[] = {
        {11, "1", "3"}, {11, "4", "4"}, {12, "3", "3"}, {11, "", "3"},
        {2, "1", "1"}, {2, "2", "2"}, {2, "3", "0"},
        {1, "2", "0"}, {1, "1", "1"},  // no silver medal outside the certificate
        {5, "2", "0"}, {5, "1", "1"}, {5, "", "0"},
        {13, "1", "0"}, {14, "4", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(PastedDpClass(c.okr, c.in), c.out) << c.okr << " " << c.in.toStdString();
}

TEST(DateWindow, TenYearsAheadNinetyBack) {
    const QDate today(2024, 5, 10);
    EXPECT_TRUE(DateInWindow(today.addYears(-89), today));
    EXPECT_FALSE(DateInWindow(today.addYears(-91), today));
    EXPECT_TRUE(DateInWindow(today.addYears(10), today));
    EXPECT_FALSE(DateInWindow(today.addYears(10).addDays(1), today));
    EXPECT_FALSE(DateInWindow(QDate(), today));
}

TEST(PersDocItems, CodesFollowItems) {
    EXPECT_EQ(PersDocCodeOfItem(0), "1");
    EXPECT_EQ(PersDocCodeOfItem(1), "0");
    EXPECT_EQ(PersDocCodeOfItem(2), "2");
    EXPECT_EQ(PersDocItemOfCode("0"), 1);
    EXPECT_EQ(PersDocItemOfCode(""), -1);
}
