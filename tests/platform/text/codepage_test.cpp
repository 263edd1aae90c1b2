#include "platform/text/codepage.h"
#include "platform/text/qt_text.h"

#include <gtest/gtest.h>

using namespace kv::text;

TEST(CodePage, EveryCp1251ByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        const auto back = utf8ToCp1251(cp1251ToUtf8(one));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, one) << b;
    }
}

TEST(CodePage, EveryCp866ByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        const auto back = fromUtf8(CodePage::Cp866, cp866ToUtf8(one));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, one) << b;
    }
}

TEST(CodePage, KnownLetters) {
    struct Case { CodePage cp; unsigned char byte; char32_t unicode; };
    const Case cases[] = {
        {CodePage::Cp1251, 0xC0, U'А'}, {CodePage::Cp1251, 0xFF, U'я'}, {CodePage::Cp1251, 0xA5, U'Ґ'},
        {CodePage::Cp1251, 0xB4, U'ґ'}, {CodePage::Cp1251, 0xAA, U'Є'}, {CodePage::Cp1251, 0xBA, U'є'},
        {CodePage::Cp1251, 0xB2, U'І'}, {CodePage::Cp1251, 0xB3, U'і'}, {CodePage::Cp1251, 0xAF, U'Ї'},
        {CodePage::Cp1251, 0xBF, U'ї'}, {CodePage::Cp1251, 0xB9, U'№'}, {CodePage::Cp1251, 0x98, 0x98},
        {CodePage::Cp866, 0x80, U'А'},  {CodePage::Cp866, 0xAF, U'п'},  {CodePage::Cp866, 0xE0, U'р'},
        {CodePage::Cp866, 0xEF, U'я'},  {CodePage::Cp866, 0xF0, U'Ё'},  {CodePage::Cp866, 0xF1, U'ё'},
        {CodePage::Cp866, 0xF2, U'Є'},  {CodePage::Cp866, 0xF3, U'є'},  {CodePage::Cp866, 0xF4, U'Ї'},
        {CodePage::Cp866, 0xF5, U'ї'},  {CodePage::Cp866, 0xB3, U'│'},  {CodePage::Cp866, 0xC4, U'─'},
        {CodePage::Cp866, 0xC9, U'╔'},  {CodePage::Cp866, 0xBC, U'╝'},  {CodePage::Cp866, 0xDB, U'█'},
        {CodePage::Cp866, 0xB0, U'░'},  {CodePage::Cp866, 0xFC, U'№'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUnicode(c.cp, c.byte), c.unicode) << int(c.byte);
        EXPECT_EQ(fromUnicode(c.cp, c.unicode), c.byte) << int(c.byte);
    }
}

TEST(CodePage, StrictAndLossyConversion) {
    EXPECT_EQ(utf8ToCp1251("Київ"), std::string("\xCA\xE8\xBF\xE2"));
    EXPECT_FALSE(utf8ToCp1251("日本").has_value());
    EXPECT_FALSE(utf8ToCp1251("\xC3").has_value());  // broken UTF-8
    EXPECT_EQ(fromUtf8Lossy(CodePage::Cp1251, "a日b"), "a?b");
    EXPECT_TRUE(isCp1251Representable("Ґанна Їжак №5 «лапки» €"));
    EXPECT_FALSE(isCp1251Representable("Ωmega"));
}

TEST(CodePage, CaseRulesOnEveryCyrillicLetter) {
    // Every Cyrillic pair of the page: capital byte, small byte.
    const std::pair<unsigned char, unsigned char> pairs[] = {
        {0xA5, 0xB4}, {0xAA, 0xBA}, {0xB2, 0xB3}, {0xAF, 0xBF}, {0xA8, 0xB8}, {0xA1, 0xA2}, {0xA3, 0xBC},
        {0xBD, 0xBE}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
        {0x8F, 0x9F}};
    for (int b = 0xC0; b <= 0xDF; ++b) {
        EXPECT_EQ(lowerCp1251(static_cast<unsigned char>(b)), b + 0x20) << b;
        EXPECT_EQ(upperCp1251(static_cast<unsigned char>(b + 0x20)), b) << b;
        EXPECT_EQ(upperCp1251(static_cast<unsigned char>(b)), b) << b;
    }
    for (auto [cap, small] : pairs) {
        EXPECT_EQ(lowerCp1251(cap), small) << int(cap);
        EXPECT_EQ(upperCp1251(small), cap) << int(small);
        EXPECT_TRUE(isLetterCp1251(cap));
    }
    for (unsigned char b : {0xB9, 0xB5, 0x98, 0xAB, 0x31, 0x20}) {
        EXPECT_EQ(upperCp1251(b), b);
        EXPECT_EQ(lowerCp1251(b), b);
    }
    EXPECT_EQ(upperCp1251(std::string("abc")), "ABC");
}

TEST(CodePage, QtEdges) {
    EXPECT_EQ(upperCp1251(QStringLiteral("ґанна їжак єва іра ёж")), QStringLiteral("ҐАННА ЇЖАК ЄВА ІРА ЁЖ"));
    EXPECT_EQ(lowerCp1251(QStringLiteral("ЩО Ω")), QStringLiteral("що Ω"));  // outside the page: unchanged
    bool ok = true;
    EXPECT_EQ(toCp1251(QStringLiteral("Їж"), &ok), QByteArray("\xAF\xE6"));
    EXPECT_TRUE(ok);
    toCp1251(QStringLiteral("a日"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(firstNonCp1251(QStringLiteral("ab日c")), QChar(u'日'));
    EXPECT_EQ(fromCp1251(QByteArray("\xCF\xB3\xE4\xEF\xE8\xF1")), QStringLiteral("Підпис"));
}
