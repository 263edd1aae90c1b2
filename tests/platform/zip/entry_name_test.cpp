#include "platform/zip/entry_name.h"
#include "platform/zip/zip_error.h"

#include <gtest/gtest.h>

using namespace kv::zip;

TEST(EntryName, MasksOfTheDictionaryAndBackup) {
    struct Case { const char* mask; const char* name; bool match; };
    const Case cases[] = {
        {"Speciality.*", "Speciality.DB", true},
        {"Speciality.*", "SPECIALITY.px", true},
        {"Speciality.*", "Speciality", true},      // ".*" takes a name without extension
        {"Speciality.*", "Spec_Dir.DB", false},
        {"Speciality.*", "Speciality2.DB", false},
        {"Fn?.*", "Fn1.DB", true},
        {"Fn?.*", "Fn12.DB", false},
        {"Nz*.*", "NZTyp.DB", true},
        {"Osv_Dir*.*", "Osv_Dir.X01", true},
        {"*.*", "README", true},
        {"*.*", "data/kvelor.sqlite", true},       // no separator in the mask: the file name part
        {"Region.*", "sub/Region.DB", true},
        {"data\\*.*", "data/kvelor.sqlite", true},
        {"data\\*.*", "DATA\\sub\\x.db", true},
        {"data\\*.*", "key/op.KEY", false},
        {"Спец.*", "СПЕЦ.DB", true},               // cp1251 letter case
        {"Спец.*", "Спек.DB", false},
    };
    for (const Case& c : cases) EXPECT_EQ(maskMatches(c.mask, c.name), c.match) << c.mask << " ~ " << c.name;
}

TEST(EntryName, UnsafeNamesAreRefused) {
    for (const char* name : {"../x", "..\\x", "a/../../x", "a\\..\\x", "/etc/passwd", "\\x", "C:\\x", "c:x",
                             "", "/", "./.", "a/.."}) {
        try {
            safeNameParts(name);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const ZipError& e) {
            EXPECT_EQ(e.code, ZipErrorCode::UnsafeName) << name;
        }
    }
}

TEST(EntryName, SafeNamesSplitOnBothSeparators) {
    EXPECT_EQ(safeNameParts("data\\sub/x.db"), (std::vector<std::string>{"data", "sub", "x.db"}));
    EXPECT_EQ(safeNameParts("./a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(safeNameParts("..a/b..c"), (std::vector<std::string>{"..a", "b..c"}));
}

TEST(EntryName, StoredNamesKeepCp1251WhereTheyCan) {
    const StoredName cyr = storedNameOf("Анкета.db");
    EXPECT_FALSE(cyr.utf8);
    EXPECT_EQ(cyr.bytes, "\xC0\xED\xEA\xE5\xF2\xE0.db");
    EXPECT_EQ(entryNameToUtf8(cyr.bytes, false), "Анкета.db");
    const StoredName cjk = storedNameOf("名.txt");
    EXPECT_TRUE(cjk.utf8);
    EXPECT_EQ(entryNameToUtf8(cjk.bytes, true), "名.txt");
    EXPECT_EQ(entryNameToUtf8("\xC0", true), "А");  // broken UTF-8 falls back to cp1251
}
