// Our reader against tables written by Paradox and its database engine (levels 3.0 to 7).
// Expected values are the ones an independent reader printed, except where the format says
// otherwise (BCD with 32 decimals, an all-zero timestamp).

#include "platform/paradox/paradox_error.h"
#include "platform/paradox/paradox_table.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <string>

using namespace kv::paradox;

namespace {

std::string real(const std::string& rel) { return std::string(KV_SHARED_DIR) + "/fixtures/paradox-real/" + rel; }

std::string text(const Value& v) { return v.isNull() ? std::string("<NULL>") : v.asBytes(); }

std::string hexPrefix(const std::string& b, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n && i < b.size(); ++i) {
        out += digits[(unsigned char)b[i] >> 4];
        out += digits[(unsigned char)b[i] & 15];
    }
    return out;
}

} // namespace

TEST(ParadoxReaderReal, HeadersOfEveryTable) {
    struct Case { const char* file; int version; size_t rows; size_t fields; int keys; int codePage; const char* name; };
    const Case cases[] = {
        {"biolife/biolife.db", 40, 28, 8, 1, 437, "BIOLIFE.DB"},
        {"country/country.db", 40, 18, 5, 1, 850, "RESTTEMP.DB"},
        {"typsammlung/TypSammlung.DB", 70, 5, 14, 2, 1252, "resttemp.DB"},
        {"fixed-assets-cp866/of.db", 35, 2197, 19, 0, 0, "resttemp.DB"},
        {"fixed-assets-cp866/of_cp866.db", 40, 2197, 19, 0, 866, "resttemp.DB"},
        {"note1251/NOTE1251.DB", 70, 2, 2, 1, 936, "note1251.db"},
        {"county/County.DB", 70, 3218, 4, 1, 437, "resttemp.DB"},
        {"zipcodes/ZIPCODES.DB", 40, 43185, 3, 1, 437, "\\PPC\\RESTTEMP.DB"},
        {"areas-v3/STATES.DB", 30, 53, 4, 1, 0, "RESTTEMP.DB"},
        {"areas-v3/AREACODE.DB", 30, 239, 6, 0, 0, "RESTTEMP.DB"},
        {"field-types/bcd.db", 50, 3, 3, 0, 850, "bcd.db"},
        {"field-types/bytes.db", 50, 1, 1, 0, 850, "bytes.db"},
        {"field-types/logical.db", 50, 4, 1, 0, 1252, "resttemp.DB"},
        {"field-types/time.db", 50, 3, 1, 0, 1252, "time.db"},
        {"field-types/timestamp.db", 50, 2, 1, 0, 850, "timestamp.db"},
        {"field-types/date35.db", 35, 3, 1, 0, 0, "DATE35.db"},
        {"field-types/date4.db", 40, 3, 1, 0, 850, "DATE4.db"},
        {"field-types/date5.db", 50, 3, 2, 0, 850, "DATE5.db"},
        {"field-types/long.db", 50, 3, 2, 1, 850, "long.db"},
        {"field-types/memo.db", 50, 2, 2, 1, 850, "memo.db"},
        {"field-types/fmemo.db", 50, 2, 2, 1, 850, "fmemo.db"},
        {"field-types/graphic240.db", 50, 1, 2, 1, 850, "graphic240.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ParadoxTable t = ParadoxTable::open(real(c.file));
        EXPECT_EQ(t.version(), c.version);
        EXPECT_EQ(t.rowCount(), c.rows);
        EXPECT_EQ(t.fields().size(), c.fields);
        EXPECT_EQ(t.keyFieldCount(), c.keys);
        EXPECT_EQ(t.codePage(), c.codePage);
        EXPECT_EQ(t.tableName(), c.name);
    }
}

TEST(ParadoxReaderReal, BiolifeMemoAndGraphicFromTheMemoFile) {
    ParadoxTable t = ParadoxTable::open(real("biolife/biolife.db"));
    const auto& f = t.fields();
    EXPECT_EQ(f[0].name, "Species No");
    EXPECT_EQ(f[0].type, FieldType::Number);
    EXPECT_EQ(f[6].type, FieldType::Memo);
    EXPECT_EQ(f[6].size, 60);
    EXPECT_EQ(f[7].type, FieldType::Graphic);
    const Row& r0 = t.row(0);
    EXPECT_EQ(r0[0].asDouble(), 90020);
    EXPECT_EQ(text(r0[1]), "Triggerfish");
    EXPECT_EQ(text(r0[3]), "Ballistoides conspicillum");
    EXPECT_EQ(r0[4].asDouble(), 50);
    EXPECT_DOUBLE_EQ(r0[5].asDouble(), 19.685039370078741);
    EXPECT_EQ(r0[6].asBytes().size(), 701u);
    EXPECT_EQ(r0[6].asBytes().substr(0, 26), "Also known as the big spot");
    EXPECT_EQ(r0[7].asBytes().size(), 38878u);
    EXPECT_EQ(hexPrefix(r0[7].asBytes(), 24), "424dde970000000000003604000028000000fa0000009600");
    const Row& r27 = t.row(27);
    EXPECT_EQ(r27[0].asDouble(), 90310);
    EXPECT_EQ(text(r27[2]), "Surf Smelt");
    EXPECT_EQ(r27[6].asBytes().size(), 420u);
    EXPECT_EQ(r27[7].asBytes().size(), 38878u);
}

TEST(ParadoxReaderReal, TypSammlungEveryLevel7Type) {
    ParadoxTable t = ParadoxTable::open(real("typsammlung/TypSammlung.DB"));
    const auto& f = t.fields();
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[2].name, "W\xe4hrung");
    EXPECT_EQ(f[2].type, FieldType::Currency);
    EXPECT_EQ(f[5].type, FieldType::Bcd);
    EXPECT_EQ(f[5].decimals, 6);
    EXPECT_EQ(f[11].type, FieldType::AutoInc);
    EXPECT_EQ(f[12].type, FieldType::Blob);
    EXPECT_EQ(f[13].type, FieldType::Bytes);

    const Row& r0 = t.row(0);
    EXPECT_EQ(text(r0[0]), "AAA Irgendein Text");
    EXPECT_EQ(r0[1].asDouble(), 40);
    EXPECT_EQ(r0[2].asDouble(), 40);
    EXPECT_EQ(r0[3].asInt(), 40);
    EXPECT_EQ(r0[4].asInt(), 40);
    EXPECT_EQ(r0[5].asDecimal(), "40.000000");
    EXPECT_EQ(r0[6].asDays(), 719163);
    EXPECT_EQ(r0[6].asDate(), (Date{1970, 1, 1}));
    EXPECT_EQ(r0[7].asTimeMs(), 0);  // midnight, not NULL
    EXPECT_EQ(r0[8].asTimestampMs(), 62135722800000);
    EXPECT_TRUE(r0[9].isNull());
    EXPECT_TRUE(r0[10].isNull());
    EXPECT_EQ(r0[11].asInt(), 1);
    EXPECT_TRUE(r0[12].isNull());
    EXPECT_TRUE(r0[13].isNull());

    const Row& r1 = t.row(1);
    EXPECT_EQ(text(r1[0]), "Erste Zeile");
    EXPECT_TRUE(r1[2].isNull());  // eight zero bytes: the format's NULL (pxlib prints 0)
    EXPECT_TRUE(r1[3].isNull());
    EXPECT_TRUE(r1[4].isNull());
    EXPECT_TRUE(r1[5].isNull());  // BCD without its not-NULL bit
    EXPECT_TRUE(r1[6].isNull());
    EXPECT_TRUE(r1[8].isNull());  // eight zero bytes: NULL, whatever pxlib says
    EXPECT_FALSE(r1[10].asBool());
    EXPECT_EQ(r1[11].asInt(), 3);

    const Row& r2 = t.row(2);
    EXPECT_EQ(text(r2[0]), "F\xfcnfter Datensatz");
    EXPECT_DOUBLE_EQ(r2[1].asDouble(), 1.34);
    EXPECT_DOUBLE_EQ(r2[2].asDouble(), 13.002);
    EXPECT_EQ(r2[5].asDecimal(), "13.123457");
    EXPECT_EQ(r2[6].asDays(), -366);  // really stored negative
    EXPECT_EQ(r2[7].asTimeMs(), 4212000);
    EXPECT_EQ(r2[8].asTimestampMs(), -31618800000);
    EXPECT_EQ(text(r2[9]), "Dies ist eine Memo im 'F\xfcnften Datensat'");
    EXPECT_TRUE(r2[10].isNull());
    EXPECT_EQ(r2[11].asInt(), 5);

    const Row& r4 = t.row(4);
    EXPECT_EQ(r4[1].asDouble(), -40);
    EXPECT_EQ(r4[3].asInt(), -40);
    EXPECT_EQ(r4[4].asInt(), -40);
    EXPECT_EQ(r4[5].asDecimal(), "-40.000000");
    EXPECT_EQ(r4[6].asDate(), (Date{1999, 9, 9}));
    EXPECT_EQ(r4[7].asTimeMs(), 40271000);
    EXPECT_EQ(r4[8].asTimestampMs(), 63190926671000);
    EXPECT_TRUE(r4[10].asBool());
}

TEST(ParadoxReaderReal, Cp866TablesOfLevel35And4) {
    for (const char* file : {"fixed-assets-cp866/of.db", "fixed-assets-cp866/of_cp866.db"}) {
        SCOPED_TRACE(file);
        ParadoxTable t = ParadoxTable::open(real(file));
        using kv::text::cp866ToUtf8;
        EXPECT_EQ(cp866ToUtf8(t.fields()[0].name), "Инвентарный номер");
        EXPECT_EQ(cp866ToUtf8(t.fields()[18].name), "Мол");
        EXPECT_EQ(t.fields()[4].type, FieldType::Date);
        const Row& r0 = t.row(0);
        EXPECT_EQ(text(r0[0]), "001370009");
        EXPECT_TRUE(r0[1].isNull());
        EXPECT_EQ(cp866ToUtf8(r0[3].asBytes()), "АП-Т УЗТ-ПЕРЕНОСНОЙ");
        EXPECT_EQ(r0[4].asDays(), 719893);
        EXPECT_EQ(r0[5].asDouble(), 20);
        EXPECT_EQ(r0[6].asDouble(), 154);
        EXPECT_EQ(cp866ToUtf8(r0[7].asBytes()), "Получено 29.09.2000 от 170 МОЛ");
        EXPECT_EQ(text(r0[18]), "170");
        const Row& last = t.row(2196);
        EXPECT_EQ(text(last[0]), "5270");
        EXPECT_EQ(cp866ToUtf8(last[3].asBytes()), "ТУМБА ДЛЯ ТЕЛЕФОНА");
        EXPECT_EQ(last[4].asDate(), (Date{2000, 12, 8}));
        EXPECT_EQ(last[5].asDouble(), 6.5);
        EXPECT_EQ(cp866ToUtf8(last[15].asBytes()), "мебель в гарнитурах");
        EXPECT_TRUE(last[18].isNull());
    }
    EXPECT_EQ(ParadoxTable::open(real("fixed-assets-cp866/of.db"), 866).codePage(), 866);
}

TEST(ParadoxReaderReal, Cp1251MemoUnderAWrongHeaderCodePage) {
    ParadoxTable t = ParadoxTable::open(real("note1251/NOTE1251.DB"), 1251);
    EXPECT_EQ(t.codePage(), 1251);
    EXPECT_EQ(t.headerCodePage(), 936);
    EXPECT_EQ(t.row(0)[0].asInt(), 1);
    const std::string note0 = t.row(0)[1].asBytes();
    EXPECT_EQ(note0.size(), 430u);
    EXPECT_EQ(kv::text::cp1251ToUtf8(note0).rfind("При разработке электронных сервисов необходимо придерживаться "
                                                  "следующих спецификаций:\r\n\tспецификация универсального опис",
                                                  0),
              0u);
    EXPECT_EQ(kv::text::cp1251ToUtf8(t.row(1)[1].asBytes()), "Удивительное устройство USB-флешки Kingston DataTraveler");
}

TEST(ParadoxReaderReal, LargeKeyedTables) {
    ParadoxTable county = ParadoxTable::open(real("county/County.DB"));  // 16 KB blocks
    EXPECT_EQ(county.row(0)[0].asInt(), 1);
    EXPECT_EQ(text(county.row(0)[1]), "Abbeville");
    EXPECT_EQ(text(county.row(3217)[1]), "Ziebach");
    EXPECT_EQ(text(county.row(3217)[3]), "46137");

    ParadoxTable zip = ParadoxTable::open(real("zipcodes/ZIPCODES.DB"));
    EXPECT_EQ(text(zip.row(0)[0]), "00401");
    EXPECT_EQ(text(zip.row(0)[2]), "Pleasantville");
    EXPECT_EQ(text(zip.row(43184)[0]), "99950");
    EXPECT_EQ(text(zip.row(43184)[2]), "Ketchikan");

    ParadoxTable states = ParadoxTable::open(real("areas-v3/STATES.DB"));  // level 3, 221-byte header
    EXPECT_EQ(text(states.row(0)[1]), "Alaska");
    EXPECT_EQ(text(states.row(52)[3]), "831");
    ParadoxTable area = ParadoxTable::open(real("areas-v3/AREACODE.DB"));
    EXPECT_EQ(area.fields()[0].name, "1");
    EXPECT_EQ(text(area.row(0)[2]), "Egypt               ");  // trailing blanks are data
    EXPECT_TRUE(area.row(0)[3].isNull());
    EXPECT_EQ(text(area.row(238)[2]), "(Sprint access)");
}

TEST(ParadoxReaderReal, FieldTypeTables) {
    ParadoxTable bcd = ParadoxTable::open(real("field-types/bcd.db"));
    EXPECT_EQ(bcd.fields()[2].decimals, 32);
    EXPECT_EQ(bcd.row(0)[0].asDecimal(), "1.23");
    EXPECT_EQ(bcd.row(0)[1].asDecimal(), "1");
    EXPECT_DOUBLE_EQ(bcd.row(0)[2].asDouble(), 0.123);
    EXPECT_EQ(bcd.row(1)[0].asDecimal(), "-1.23");
    EXPECT_EQ(bcd.row(1)[1].asDecimal(), "-1");
    EXPECT_DOUBLE_EQ(bcd.row(1)[2].asDouble(), -0.123);
    EXPECT_EQ(bcd.row(2)[0].asDecimal(), "0.00");
    EXPECT_TRUE(bcd.row(2)[1].isNull());
    EXPECT_DOUBLE_EQ(bcd.row(2)[2].asDouble(), 0.9999);

    ParadoxTable bytes = ParadoxTable::open(real("field-types/bytes.db"));
    EXPECT_EQ(bytes.row(0)[0].asBytes().size(), 255u);
    EXPECT_EQ(hexPrefix(bytes.row(0)[0].asBytes(), 8), "3100320033000000");

    ParadoxTable logical = ParadoxTable::open(real("field-types/logical.db"));
    std::vector<bool> want{true, false, true, true};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(logical.row(i)[0].asBool(), want[i]);

    ParadoxTable time = ParadoxTable::open(real("field-types/time.db"));
    EXPECT_EQ(time.row(0)[0].asTimeMs(), 3601000);
    EXPECT_TRUE(time.row(1)[0].isNull());
    EXPECT_EQ(time.row(2)[0].asTimeMs(), 10803000);

    ParadoxTable ts = ParadoxTable::open(real("field-types/timestamp.db"));
    EXPECT_TRUE(ts.row(0)[0].isNull());
    EXPECT_EQ(ts.row(1)[0].asTimestampMs(), 63716202001000);

    for (const char* file : {"field-types/date35.db", "field-types/date4.db", "field-types/date5.db"}) {
        SCOPED_TRACE(file);
        ParadoxTable t = ParadoxTable::open(real(file));
        EXPECT_EQ(t.row(0)[0].asDate(), (Date{2018, 1, 1}));
        EXPECT_EQ(t.row(1)[0].asDays(), 736726);
        EXPECT_EQ(t.row(2)[0].asDate(), (Date{2018, 1, 2}));
    }
    ParadoxTable date5 = ParadoxTable::open(real("field-types/date5.db"));
    EXPECT_EQ(date5.row(2)[1].asTimeMs(), 33925000);

    ParadoxTable lng = ParadoxTable::open(real("field-types/long.db"));
    EXPECT_EQ(lng.row(0)[1].asInt(), 1);
    EXPECT_EQ(lng.row(2)[0].asInt(), 3);
    EXPECT_TRUE(lng.row(2)[1].isNull());

    ParadoxTable memo = ParadoxTable::open(real("field-types/memo.db"));
    EXPECT_EQ(memo.row(0)[1].asBytes().size(), 555u);
    EXPECT_EQ(memo.row(0)[1].asBytes().substr(0, 12), "012345678900");
    EXPECT_EQ(memo.row(1)[1].asBytes(), "01234567890\n");  // held in the leader

    ParadoxTable fmemo = ParadoxTable::open(real("field-types/fmemo.db"));
    EXPECT_EQ(fmemo.fields()[1].type, FieldType::FmtMemo);
    EXPECT_EQ(fmemo.row(0)[1].asBytes().size(), 169u);
    EXPECT_EQ(hexPrefix(fmemo.row(0)[1].asBytes(), 24), "07000000040000000a001100000003000800000002000600");
    EXPECT_EQ(fmemo.row(1)[1].asBytes().size(), 726u);

    ParadoxTable graphic = ParadoxTable::open(real("field-types/graphic240.db"));
    EXPECT_EQ(graphic.row(0)[1].asBytes().size(), 20078u);
    EXPECT_EQ(hexPrefix(graphic.row(0)[1].asBytes(), 24), "424d6e4e0000000000003604000028000000950000007d00");
}

TEST(ParadoxReaderReal, EncryptedTablesGiveAClearError) {
    for (const char* file : {"encrypted/encrypted.db", "encrypted/encrypted35.db"}) {
        try {
            ParadoxTable::open(real(file));
            ADD_FAILURE() << file << " opened";
        } catch (const ParadoxError& e) {
            EXPECT_NE(std::string(e.what()).find("password"), std::string::npos);
        }
    }
}
