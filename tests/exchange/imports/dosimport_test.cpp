// The DOS-era import over `nd` and `dp` tables written here with cp866 text.

#include "requests_fixture.h"

#include "exchange/imports/dosimport.h"
#include "platform/paradox/field.h"
#include "platform/paradox/paradox_table.h"
#include "platform/paradox/table_writer.h"
#include "platform/system/error.h"
#include "platform/text/codepage.h"

using namespace kv::exchange::imports;
namespace px = kv::paradox;

namespace {

// cp866 has no І і Ї ї Є є Ґ ґ: the texts written here do without them.
px::Value oem(const char* utf8) {
    const auto bytes = kv::text::fromUtf8(kv::text::CodePage::Cp866, utf8);
    EXPECT_TRUE(bytes.has_value()) << utf8;
    return px::Value::bytes(bytes.value_or(std::string()));
}
px::Value ansi(const char* s) { return px::Value::bytes(s); }

TEST(DosTexts, NodeCodesAndPackedTexts) {
    EXPECT_EQ(DosNodeCode("011", 5), "011005");
    EXPECT_EQ(DosNodeCode("01", 5), "0105");
    EXPECT_EQ(DosNodeCode("01", 123), "01123");

    const auto s = ParseDosSchoolName("Ліцей;Петренко П.П.;x;Директор;0512");
    EXPECT_EQ(s.name, "Ліцей");
    EXPECT_EQ(s.headPib, "Петренко П.П.");
    EXPECT_EQ(s.headPost, "Директор");
    EXPECT_EQ(s.districtId, "0512");
    EXPECT_EQ(s.regionId, "05");
    EXPECT_EQ(ParseDosSchoolName("Тільки назва").headPost, "");

    const auto r = ParseDosRequestName("12.xЕкономіка/бакалавр;прим;30.06.2001;;Д;2001");
    EXPECT_EQ(r.typeCode, "1");
    EXPECT_EQ(r.speciality, "Економіка");
    EXPECT_EQ(r.qual, "бакалавр");
    EXPECT_EQ(r.note, "прим");
    EXPECT_EQ(r.issueDate, "30.06.2001");
    EXPECT_EQ(r.printType, "Д");
    EXPECT_EQ(r.year, "2001");
    EXPECT_EQ(ParseDosRequestName("5.-Право").qual, "");

    struct Case { const char* sv; const char* type; const char* seria; const char* number; } docs[] = {
        {"1;АБ 123456", "1", "АБ", "123456"},
        {"1;АБ;12 34", "1", "АБ", "12 34"},
        {"12;АБ123456", "1", "АБ123456", ""},
        {"", "", "", ""},
    };
    for (const auto& c : docs) {
        const auto d = ParseDosDocument(QString::fromUtf8(c.sv));
        EXPECT_EQ(d.type, QString::fromUtf8(c.type)) << c.sv;
        EXPECT_EQ(d.seria, QString::fromUtf8(c.seria)) << c.sv;
        EXPECT_EQ(d.number, QString::fromUtf8(c.number)) << c.sv;
    }
}

class DosImportTest : public RequestsTest {
protected:
    void writeTables(const char* typeToken = "12.xЕкономика/бакалавр") {
        const std::vector<px::FieldDef> nd = {{"Parent", px::FieldType::Alpha, 8},  {"Child", px::FieldType::Short, 2},
                                              {"Name", px::FieldType::Alpha, 255}, {"EName", px::FieldType::Alpha, 255},
                                              {"NDType", px::FieldType::Alpha, 1}};
        const std::string req1 = std::string(typeToken) + ";прим;30.06.01;;Д;2001";
        std::vector<std::vector<px::Value>> ndRows = {
            // An institution without faculties (code 0105), one with a faculty (code 0106).
            {ansi("01"), px::Value::integer(5), oem("Лицей;Петренко П.П.;;Директор;0512"), {}, ansi("4")},
            {ansi("01"), px::Value::integer(6), {}, {}, ansi("3")},
            {ansi("0106"), px::Value::integer(1), oem("Економичний"), {}, ansi("5")},
            {ansi("0105"), px::Value::integer(1), oem(req1.c_str()), {}, ansi("6")},
            {ansi("0105"), px::Value::integer(2), oem("2.xПраво;;01.07.2002;;;2002"), {}, ansi("6")},
            {ansi("010601"), px::Value::integer(1), oem("5.xФизика;;01.07.2003;;;"), {}, ansi("6")},
            // Filed directly under an institution with faculties: never taken.
            {ansi("0106"), px::Value::integer(9), oem("5.xХимия;;01.07.2003;;;"), {}, ansi("6")}};
        px::writeTable(home.filePath("nd.db").toStdString(), nd, 0, ndRows, {.codePage = 866});
        const std::vector<px::FieldDef> dp = {{"ND", px::FieldType::Alpha, 8},    {"NGroup", px::FieldType::Short, 2},
                                              {"PN", px::FieldType::Number, 8},   {"SV", px::FieldType::Alpha, 20},
                                              {"PIB", px::FieldType::Alpha, 100}, {"BDate", px::FieldType::Date, 4},
                                              {"Sex", px::FieldType::Alpha, 1},   {"DClass", px::FieldType::Alpha, 1}};
        std::vector<std::vector<px::Value>> dpRows = {
            {ansi("0105"), px::Value::integer(1), px::Value::number(1234567890.0), oem("1;ае 123456"),
             oem("Яковенко Игор Петрович"), px::Value::date(1985, 4, 3), ansi("1"), ansi("0")},
            {ansi("0105"), px::Value::integer(1), {}, oem("1;АБ"), oem("Адаменко Олена Иванивна"), {}, ansi("0"), {}},
            {ansi("010601"), px::Value::integer(1), {}, {}, oem("Бойко Ганна Иванивна"), {}, ansi("0"), {}}};
        px::writeTable(home.filePath("dp.db").toStdString(), dp, 0, dpRows, {.codePage = 866});
    }
    DosMatches allMatched(const DosData& d) {
        DosMatches m;
        m.schoolIds[KeyOf(d.schools[0])] = 7;
        m.schoolIds[KeyOf(d.schools[1])] = 7;
        m.facultyIds[KeyOf(d.faculties[0])] = "F1";
        m.specialityIds["Економика"] = "6.030";
        return m;
    }
};

TEST_F(DosImportTest, TransfersMatchedRequestsWithTheirPeople) {
    writeTables();
    EXPECT_EQ(px::ParadoxTable::open(home.filePath("nd.db").toStdString()).headerCodePage(), 866);
    const DosData data = DosData::Read(home.filePath("whatever.db"));
    ASSERT_EQ(data.schools.size(), 2);
    EXPECT_EQ(data.schools[0].name, "Лицей;Петренко П.П.;;Директор;0512");
    EXPECT_EQ(data.Specialities(), QStringList({"Економика", "Право", "Физика"}));
    const auto r = TransferDosData(data, allMatched(data), dm);
    EXPECT_EQ(r.requests, 3);
    EXPECT_EQ(r.ankets, 3);
    EXPECT_EQ(column("select Okr||'|'||Certificated||'|'||ifnull(Graduated,'-')||'|'||ifnull(Spec_id,'-')||'|'||"
                     "ifnull(Faculty_id,'-')||'|'||ifnull(Note,'-')||'|'||Update_time||'|'||ifnull(Sign_id,'-') "
                     "from Request order by Okr"),
              QStringList({"1|2001-06-30|2001-12-31|6.030|-|прим|9999-12-31 00:00:00|-",
                           "2|2002-07-01|-|-|-|-|9999-12-31 00:00:00|-",
                           "5|2003-07-01|-|-|F1|-|9999-12-31 00:00:00|-"}));
    // People in PIB order; the series normalised, the tax number as whole digits, HostelNumber "0".
    EXPECT_EQ(column("select replace(Pib, char(8), ' ')||'|'||ifnull(Pers_doc_seria,'-')||'|'||ifnull(Pers_doc_num,'-')||'|'||"
                     "ifnull(Ipn,'-')||'|'||HostelNumber||'|'||ifnull(Birthday,'-') from Anketa order by rowid"),
              QStringList({"Адаменко Олена Иванивна|AБ|-|-|0|-", "Яковенко Игор Петрович|AE|123456|1234567890|0|1985-04-03",
                           "Бойко Ганна Иванивна|-|-|-|0|-"}));
    // A second import of the same folder duplicates every request.
    TransferDosData(data, allMatched(data), dm);
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"6"}));
}

TEST_F(DosImportTest, UnmatchedAreSkippedAndABadTokenRollsBack) {
    writeTables();
    DosData data = DosData::Read(home.filePath("nd.db"));
    DosMatches m = allMatched(data);
    m.facultyIds.clear();
    EXPECT_EQ(TransferDosData(data, m, dm).requests, 2);
    dm.dbKVELOR.exec("delete from Request");
    dm.dbKVELOR.exec("delete from Anketa");

    writeTables("x.yБезкоду");
    data = DosData::Read(home.filePath("nd.db"));
    try {
        TransferDosData(data, allMatched(data), dm);
        ADD_FAILURE();
    } catch (const kv::KvError& e) {
        EXPECT_EQ(e.message(), "Помилка обробки пакету!\rЗаявка 010501: \"x\"");
    }
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"0"}));
    EXPECT_EQ(column("select count(*) from Anketa"), QStringList({"0"}));
    EXPECT_THROW(DosData::Read(home.filePath("none/nd.db")), kv::KvError);
}

} // namespace
