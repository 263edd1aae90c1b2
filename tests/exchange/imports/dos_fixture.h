/*
 * Writes a small package to disk and prepares the registry it is matched against, so that both
 * sides are known row by row. `writeTables` builds the rows from byte values, splices the texts
 * chosen through `Options` into them and stores both tables in one folder. The `DosImportTest`
 * fixture adds registry rows that answer to the codes in the package; its helpers supply a ready
 * set of pairs and read the result back as lines of text. A test writes the tables after `SetUp`
 * and before reading the folder, and may write them again with other options.
 */
#pragma once
// DOS-era tables `nd` and `dp` written with cp866 text: two institutions (0105 without faculties,
// 0106 with two faculties, one of them nameless), their requests and people; a registry with
// two institutions, faculties and a speciality classifier.

#include "requests_fixture.h"

#include "exchange/imports/dosimport.h"
#include "platform/paradox/field.h"
#include "platform/paradox/paradox_table.h"
#include "platform/paradox/table_writer.h"
#include "platform/text/codepage.h"

#include <QDir>

namespace dosfixture {

namespace px = kv::paradox;

// cp866 has no І і Ї ї Є є Ґ ґ: the texts written here do without them.
inline px::Value oem(const char* utf8) {
    // A character without a cp866 code makes the conversion return no value: the expectation then
    // fails and names the text, and an empty byte string goes into the row so that writing can
    // continue.
    const auto bytes = kv::text::fromUtf8(kv::text::CodePage::Cp866, utf8);
    EXPECT_TRUE(bytes.has_value()) << utf8;
    return px::Value::bytes(bytes.value_or(std::string()));
}
// Passes the bytes on unchanged, which suits the digits of codes and flags: they are the same in
// ASCII and cp866.
inline px::Value ansi(const char* s) { return px::Value::bytes(s); }

struct Options {
    // Goes in front of the rest of the first request's packed text, so a `;` inside it would shift
    // the fields that follow.
    const char* typeToken = "12.xЕкономика/бакалавр";  // the first request's type, speciality and qualification
    // Does not touch the first request: a package without any speciality to match also needs a
    // `typeToken` that ends after its prefix, such as `12.x`.
    bool specialities = true;  // false: the other requests carry no speciality text
};

// The same rows as tests/exchange/imports/pxlib_write_dos.c writes.
inline void writeTables(const QString& folder, const Options& o = {}) {
    QDir().mkpath(folder);
    // The rows below fill these fields by position, and `{}` leaves a cell empty.
    const std::vector<px::FieldDef> nd = {{"Parent", px::FieldType::Alpha, 8},  {"Child", px::FieldType::Short, 2},
                                          {"Name", px::FieldType::Alpha, 255}, {"EName", px::FieldType::Alpha, 255},
                                          {"NDType", px::FieldType::Alpha, 1}};
    // The date has a two-digit year here and a four-digit one in the other requests; `30.06.01`
    // must still arrive as 2001-06-30.
    const std::string req1 = std::string(o.typeToken) + ";прим;30.06.01;;Д;2001";
    const std::string req2 = std::string("2.x") + (o.specialities ? "Право" : "") + ";;01.07.2002;;;2002";
    const std::string req3 = std::string("5.x") + (o.specialities ? "Физика" : "") + ";;01.07.2003;;;";
    // Parent and Child joined make the code that the next level down carries as its Parent: `01`
    // and 5 give `0105`, `0106` and 1 give `010601`. NDType tells the levels apart: `4` is an
    // institution without faculties, `3` one with them, `5` a faculty and `6` a request.
    std::vector<std::vector<px::Value>> ndRows = {
        {ansi("01"), px::Value::integer(5), oem("Лицей;Петренко П.П.;;Директор;0512"), {}, ansi("4")},
        {ansi("01"), px::Value::integer(6), {}, {}, ansi("3")},
        {ansi("0106"), px::Value::integer(1), oem("Економичний"), {}, ansi("5")},
        {ansi("0106"), px::Value::integer(2), {}, {}, ansi("5")},
        {ansi("0105"), px::Value::integer(1), oem(req1.c_str()), {}, ansi("6")},
        {ansi("0105"), px::Value::integer(2), oem(req2.c_str()), {}, ansi("6")},
        {ansi("010601"), px::Value::integer(1), oem(req3.c_str()), {}, ansi("6")},
        // Filed directly under an institution with faculties: never shown nor taken.
        {ansi("0106"), px::Value::integer(9), oem("5.xХимия;;01.07.2003;;;"), {}, ansi("6")}};
    px::writeTable(QDir(folder).filePath("nd.db").toStdString(), nd, 0, ndRows, {.codePage = 866});
    const std::vector<px::FieldDef> dp = {{"ND", px::FieldType::Alpha, 8},    {"NGroup", px::FieldType::Short, 2},
                                          {"PN", px::FieldType::Number, 8},   {"SV", px::FieldType::Alpha, 20},
                                          {"PIB", px::FieldType::Alpha, 100}, {"BDate", px::FieldType::Date, 4},
                                          {"Sex", px::FieldType::Alpha, 1},   {"DClass", px::FieldType::Alpha, 1}};
    // ND and NGroup repeat the Parent and Child of the request a person belongs to. Request 2 of
    // `0105` gets nobody, so the transfer also meets a request without people.
    std::vector<std::vector<px::Value>> dpRows = {
        {ansi("0105"), px::Value::integer(1), px::Value::number(1234567890.0), oem("1;ае 123456"),
         oem("Яковенко Игор Петрович"), px::Value::date(1985, 4, 3), ansi("1"), ansi("0")},
        {ansi("0105"), px::Value::integer(1), {}, oem("1;АБ"), oem("Адаменко Олена Иванивна"), {}, ansi("0"), {}},
        {ansi("010601"), px::Value::integer(1), {}, {}, oem("Бойко Ганна Иванивна"), {}, ansi("0"), {}}};
    px::writeTable(QDir(folder).filePath("dp.db").toStdString(), dp, 0, dpRows, {.codePage = 866});
}

} // namespace dosfixture

class DosImportTest : public RequestsTest {
protected:
    void SetUp() override {
        // Has to come first: the lines below work on `home` and `dm`, and school 7, which is
        // updated here, must already be in the table.
        RequestsTest::SetUp();
        kv::core::ImportWorkDir = home.filePath("IMPORT/WORK");
        dm.tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Гімназія №8"},
                             {"Local_name", "Гімназія"}, {"Dir_post", "Директор"}, {"Dir_pib", "Коваль О.О."},
                             {"Region_id", "05"}, {"History", "0"}});
        dm.dbKVELOR.exec("update School set Local_name='Ліцей' where School_id=7");
        dm.dbKVELOR.exec("insert into Region (REGION_ID, REGION_NAME) values ('05', 'Вінницька')");
        // The first institution's packed text ends in `0512`; this row and the region above let
        // the windows show names for it.
        dm.dbKVELOR.exec("insert into District (DISTRICT_ID, REGION_ID, DISTRICT_NAME) values ('0512', '05', 'Гайсинський')");
        // Sorted by name, `F2` comes before `F1`; the window tests rely on that when they select
        // faculties by row.
        for (const char* f : {"F1|Механічний", "F2|Економічний"}) {
            const QStringList p = QString::fromUtf8(f).split('|');
            dm.tblFaculty.insert({{"School_id", 8}, {"Faculty_id", p[0]}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", p[1]},
                                  {"History", "0"}});
        }
        dm.dbKVELOR.exec("insert into Osv_Dir values ('01','Інженерія')");
        dm.dbKVELOR.exec("insert into Spec_Dir values ('01','01','Механіка')");
        // The three code parts joined give the identifier seen in the results: `01`, `01` and `02`
        // make `010102`.
        dm.dbKVELOR.exec("insert into Speciality (OSV_DIR_ID,FK_SP_D,SP_ID,NAME) values "
                         "('01','01','01','Механічна обробка металів'),('01','01','02','Зварювання')");
    }
    void writeTables(const dosfixture::Options& o = {}) { dosfixture::writeTables(home.path(), o); }
    // Needs data with at least two institutions and one faculty, since the lists are indexed
    // without a check. The nameless faculty and two of the three specialities stay unpaired, which
    // shows that a request is still taken when its speciality has no identifier.
    kv::exchange::imports::DosMatches allMatched(const kv::exchange::imports::DosData& d) {
        kv::exchange::imports::DosMatches m;
        m.schoolIds[KeyOf(d.schools[0])] = 7;
        m.schoolIds[KeyOf(d.schools[1])] = 7;
        m.facultyIds[KeyOf(d.faculties[0])] = "F1";
        m.specialityIds["Економика"] = "6.030";
        return m;
    }
    // What the transfer wrote, without the random identifiers, in a fixed order.
    QStringList transferred() {
        // A single NULL would turn the whole concatenation into NULL, hence `ifnull` around the
        // columns that may be empty. The left join keeps a request without people as one line,
        // while a request with two people gives two.
        return column("select r.Okr||'|'||r.School_id||'|'||r.Certificated||'|'||ifnull(r.Graduated,'-')||'|'||"
                      "ifnull(r.Spec_id,'-')||'|'||ifnull(r.Spec_name,'-')||'|'||ifnull(r.Qual_Name,'-')||'|'||"
                      "ifnull(r.Faculty_id,'-')||'|'||ifnull(r.Note,'-')||'|'||r.Update_time||'|'||ifnull(r.Sign_id,'-')||'|'||"
                      "ifnull(replace(a.Pib, char(8), ' '),'-')||'|'||ifnull(a.Sex,'-')||'|'||ifnull(a.Birthday,'-')||'|'||"
                      "ifnull(a.Dp_class,'-')||'|'||ifnull(a.Pers_doc_type,'-')||'|'||ifnull(a.Pers_doc_seria,'-')||'|'||"
                      "ifnull(a.Pers_doc_num,'-')||'|'||ifnull(a.Ipn,'-')||'|'||ifnull(a.HostelNumber,'-')||'|'||"
                      "ifnull(a.Update_time,'-') "
                      "from Request r left join Anketa a on a.Request_id=r.Request_id order by 1");
    }
};
