#include "filters_fixture.h"

#include "core/listqueries.h"
#include "requests/filters/filterpieces.h"
#include "platform/system/error.h"

#include <functional>

using namespace kv::requests::filters;
using kv::core::TAnketaFilter;
using kv::core::TRequestFilter;

namespace {

struct RequestCase {
    const char* name;
    std::function<void(TRequestFilter&)> set;
    QStringList expected;
    QString description;
};

RequestFilterLists lists(const QString& prefix = {}) {
    RequestFilterLists l;
    l.okrIds = {"2", "5"};
    l.facultyIds = {"F2", "F1"};  // in the order of their names
    l.facultyNames = {"Економічний", "Механічний"};
    l.tablePrefix = prefix;
    l.nodeId = kv::core::CurrentNodeId;
    l.newPackNumber = 3;
    return l;
}

} // namespace

class RequestFilterTest : public FiltersTest {
protected:
    QStringList run(const TRequestFilter& f) {
        kv::db::ListQuery q(dm.dbKVELOR, {"select distinct r.* from request r"});
        kv::core::BuildRequestSQL({}, 7, q, &f, true, {}, {});
        return ids(q, "Request_id");
    }
};

TEST_F(RequestFilterTest, EachCriterionAloneAndCombined) {
    const QList<RequestCase> cases = {
        {"nothing", [](auto&) {}, {"R1", "R2", "R3", "R5"}, ""},
        {"okr", [](auto& f) { f.OkrIndex = 0; }, {"R1", "R3"}, " (Тип документа - атест.)"},
        {"issued from", [](auto& f) { f.CertificatedFrom = QDate(2023, 1, 1); }, {"R1", "R2"}, " (Дата видачі з 01.01.2023)"},
        {"issued to", [](auto& f) { f.CertificatedTo = QDate(2022, 12, 31); }, {"R3", "R5"}, " (Дата видачі по 31.12.2022)"},
        {"issued on one day",
         [](auto& f) { f.CertificatedFrom = f.CertificatedTo = QDate(2023, 6, 30); },
         {"R1"},
         " (Дата видачі з 30.06.2023 по 30.06.2023)"},
        {"faculty", [](auto& f) { f.FacultyIndex = 1; }, {"R1"}, " (Факультет - Механічний)"},
        {"group with a quote", [](auto& f) { f.Group = "'а'"; }, {"R1"}, " (Група - 'а')"},
        {"group of two words, other case", [](auto& f) { f.Group = "м-21 'А'"; }, {"R1"}, " (Група - м-21 'А')"},
        {"group with a percent sign", [](auto& f) { f.Group = "100%"; }, {"R2"}, " (Група - 100%)"},
        // A typed "%" is the pattern's wildcard, as a space is.
        {"group of a percent sign alone", [](auto& f) { f.Group = "%"; }, {"R1", "R2"}, " (Група - %)"},
        {"speciality", [](auto& f) { f.SpecCode = "010101"; }, {"R1"}, " (Спеціальність - Механічна обробка металів)"},
        {"qualification upper case", [](auto& f) { f.Qual = "ТЕХНІК"; }, {"R1"}, " (Кваліфікація - ТЕХНІК)"},
        {"valid from", [](auto& f) { f.TerminFrom = QDate(2026, 1, 1); }, {"R1"}, " (Дата заверш. дії док-та з 01.01.2026)"},
        {"valid to", [](auto& f) { f.TerminTo = QDate(2025, 1, 1); }, {"R2"}, " (Дата заверш. дії док-та по 01.01.2025)"},
        {"name, lower case against upper", [](auto& f) { f.Pib = "шевч"; }, {"R3", "R5"}, " (Містить анкету з ПІБ шевч)"},
        {"name with a quote", [](auto& f) { f.Pib = "о'БРАЙЕН"; }, {"R1"}, " (Містить анкету з ПІБ о'БРАЙЕН)"},
        {"name of two words", [](auto& f) { f.Pib = "іваненко іван"; }, {"R1"}, " (Містить анкету з ПІБ іваненко іван)"},
        {"not signed", [](auto& f) { f.SignStatusIndex = 0; }, {"R1"}, " (Підпис заявки: Непідписана)"},
        {"signed", [](auto& f) { f.SignStatusIndex = 1; }, {"R2", "R3", "R5"}, " (Підпис заявки: Підписана)"},
        {"cancelled", [](auto& f) { f.SignStatusIndex = 2; }, {"R4"}, " (Підпис заявки: Скасована)"},
        {"cancelled leaves the sending out",
         [](auto& f) { f.SignStatusIndex = 2; f.SendIndex = 1; },
         {"R4"},
         " (Підпис заявки: Скасована)"},
        {"not sent: unsigned, or in the package being composed",
         [](auto& f) { f.SendIndex = 0; },
         {"R1", "R2"},
         " (Відправка заявки: Невідіслана)"},
        // R5's package number is sent only by another node.
        {"sent", [](auto& f) { f.SendIndex = 1; }, {"R3"}, " (Відправка заявки: Відіслана)"},
        // Without brackets the "or" of the not-sent condition would let R1 through.
        {"not sent and a document type",
         [](auto& f) { f.SendIndex = 0; f.OkrIndex = 1; },
         {"R2"},
         " (Тип документа - мол.сп.; Відправка заявки: Невідіслана)"},
        {"type, signed and sent",
         [](auto& f) { f.OkrIndex = 0; f.SignStatusIndex = 1; f.SendIndex = 1; },
         {"R3"},
         " (Тип документа - атест.; Підпис заявки: Підписана; Відправка заявки: Відіслана)"},
        {"name and sent: questionnaire and package tables together",
         [](auto& f) { f.Pib = "ШЕВЧ"; f.SendIndex = 1; },
         {"R3"},
         " (Містить анкету з ПІБ ШЕВЧ; Відправка заявки: Відіслана)"},
        {"every requisite of R1",
         [](auto& f) {
             f.OkrIndex = 0; f.FacultyIndex = 1; f.Group = "м-21"; f.Qual = "технік"; f.SpecCode = "010101";
             f.CertificatedFrom = QDate(2023, 6, 1); f.TerminTo = QDate(2030, 1, 1); f.Pib = "Є"; f.SignStatusIndex = 0;
             f.SendIndex = 0;
         },
         {"R1"},
         // The description keeps the record's 250 characters; the SQL pieces are never cut.
         QString(" (Тип документа - атест.; Дата видачі з 01.06.2023; Факультет - Механічний; Група - м-21; "
                 "Спеціальність - Механічна обробка металів; Кваліфікація - технік; Дата заверш. дії док-та по 01.01.2030; "
                 "Містить анкету з ПІБ Є; Підпис заявки: Непідписана; Відправка заявки: Невідіслана)")
             .left(250)},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRequestFilter f;
        c.set(f);
        BuildRequestFilterPieces(f, lists());
        EXPECT_EQ(run(f), c.expected);
        EXPECT_EQ(f.Description, c.description);
    }
}

TEST_F(RequestFilterTest, PiecesNameEveryColumnOfTheRequestAndCarryNoTypedText) {
    TRequestFilter f;
    f.Pib = "О'Брайен%";
    f.Group = "a'b";
    f.SignStatusIndex = 1;
    f.SendIndex = 0;
    f.CertificatedFrom = QDate(2023, 1, 2);
    BuildRequestFilterPieces(f, lists());
    EXPECT_EQ(f.ExtraTables, ", anketa a");
    EXPECT_EQ(f.JoinCondition, " and r.request_id=a.request_id");
    EXPECT_FALSE(f.Condition.contains("'a'") || f.Condition.contains("Брайен") || f.Condition.contains("02.01.2023"));
    EXPECT_TRUE(f.Condition.contains("r.sign_id is not null and r.oper<>'2'"));
    EXPECT_TRUE(f.Condition.contains(" and (r.sign_id is null or r.pack_out is null or r.pack_out=:FilterNewPack)"));
    const auto param = [&](const char* name) {
        for (const auto& [n, v] : f.Params)
            if (n == QLatin1String(name)) return v;
        return QVariant();
    };
    EXPECT_EQ(param("PibMask").toString(), "%о'брайен%%");
    EXPECT_EQ(param("GroupMask").toString(), "%a'b%");
    EXPECT_EQ(param("FilterCertificatedFrom").toString(), "2023-01-02");
    // A long condition stays whole.
    TRequestFilter all;
    all.OkrIndex = 0; all.FacultyIndex = 1; all.Group = "g"; all.Qual = "q"; all.SpecCode = "010101";
    all.CertificatedFrom = all.CertificatedTo = all.TerminFrom = all.TerminTo = QDate(2023, 1, 1);
    all.Pib = "p"; all.SignStatusIndex = 1; all.SendIndex = 1;
    BuildRequestFilterPieces(all, lists());
    EXPECT_GT(all.Condition.size() + all.JoinCondition.size(), 250);
    EXPECT_TRUE(all.Condition.endsWith(" and p2.sent is not null"));
    EXPECT_TRUE(run(all).isEmpty());  // still valid SQL
}

TEST_F(RequestFilterTest, PackageTablesTakeThePrefixAndOnlyAPlainOne) {
    TRequestFilter f;
    f.Pib = "шевч";
    BuildRequestFilterPieces(f, lists("p"));
    EXPECT_EQ(f.ExtraTables, ", panketa a");
    TRequestFilter bad;
    bad.Pib = "x";
    EXPECT_THROW(BuildRequestFilterPieces(bad, lists("anketa a, x")), kv::KvError);
}

// ---------------------------------------------------------------- questionnaire filter

namespace {
struct AnketaCase {
    const char* name;
    int okr;
    std::function<void(TAnketaFilter&)> set;
    QStringList expected;
    QString description;
};
} // namespace

class AnketaFilterTest : public FiltersTest {
protected:
    void SetUp() override {
        FiltersTest::SetUp();
        dm.tblRequest.insert({{"Request_id", "RA"}, {"Update_id", 0}, {"Update_time", open()}, {"School_id", 7}, {"Okr", 2},
                              {"Oper", "0"}, {"History", "0"}});
        anketa("B1", "Іваненко\bІван", "0", QDate(2005, 3, 1), "1", "AB", "123456", QDate(2019, 9, 1), QDate(2023, 6, 30), "0", "0");
        anketa("B2", "О'Брайен\bЄва", "1", QDate(2006, 7, 15), "0", "I-AB", "777", QDate(2020, 9, 1), QDate(2024, 6, 30), "2", "1");
        anketa("B3", "Петренко\bОльга", "1", QDate(2005, 12, 31), "2", "KB", "12", QDate(2019, 9, 1), QDate(2023, 6, 30), "1", "1");
    }
    void anketa(const QString& id, const QString& pib, const QString& sex, const QDate& birthday, const QString& docType,
                const QString& seria, const QString& number, const QDate& begin, const QDate& end, const QString& dp,
                const QString& payment) {
        dm.tblAnketa.insert({{"Request_id", "RA"}, {"Update_id", 0}, {"Update_time", open()}, {"Anketa_id", id}, {"Oper", "0"},
                             {"Pib", pib}, {"Sex", sex}, {"Birthday", birthday}, {"Pers_doc_type", docType},
                             {"Pers_doc_seria", seria}, {"Pers_doc_num", number}, {"Study_begin", begin}, {"Study_end", end},
                             {"Dp_class", dp}, {"Payment", payment}, {"History", "0"}});
    }
    QStringList run(const TAnketaFilter& f) {
        kv::db::ListQuery q(dm.dbKVELOR, {"select Anketa_id, Pib from Anketa", "where history='0' and oper<>'2' and request_id="});
        kv::core::BuildAnketaSQL("RA", {}, q, &f);
        return ids(q, "Anketa_id");
    }
};

TEST_F(AnketaFilterTest, EachCriterionAloneAndCombined) {
    const QList<AnketaCase> cases = {
        {"name with a quote", 2, [](auto& f) { f.Pib = "о'бр"; }, {"B2"}, " (ПІБ - о'бр)"},
        {"name upper case", 2, [](auto& f) { f.Pib = "ІВАН"; }, {"B1"}, " (ПІБ - ІВАН)"},
        {"name with a percent sign", 2, [](auto& f) { f.Pib = "ен%о"; }, {"B1", "B3"}, " (ПІБ - ен%о)"},
        {"sex", 2, [](auto& f) { f.SexIndex = 1; }, {"B2", "B3"}, " (Стать - Жінка)"},
        {"birthday range", 2,
         [](auto& f) { f.BirthdayFrom = QDate(2005, 6, 1); f.BirthdayTo = QDate(2005, 12, 31); },
         {"B3"},
         " (Дата народження з 01.06.2005 по 31.12.2005)"},
        {"silver medal", 2, [](auto& f) { f.DpClassIndex = 2; }, {"B2"}, " (Срібна медаль)"},
        {"with distinction", 5, [](auto& f) { f.DpClassIndex = 1; }, {"B3"}, " (З відзнакою)"},
        {"no distinction list for type 11", 11, [](auto& f) { f.DpClassIndex = 1; }, {"B1", "B2", "B3"}, ""},
        {"passport", 2, [](auto& f) { f.PersDocTypeIndex = 0; }, {"B1"}, " (Документ, що засвідчує особу - Паспорт)"},
        {"birth certificate", 2, [](auto& f) { f.PersDocTypeIndex = 1; }, {"B2"},
         " (Документ, що засвідчує особу - Свідоцтво про народження)"},
        {"series typed in Cyrillic", 2, [](auto& f) { f.Seria = "ав"; }, {"B1"}, " (Документ, що засвідчує особу - серія ав)"},
        {"kind, series and number pattern", 2,
         [](auto& f) { f.PersDocTypeIndex = 0; f.Seria = "АВ"; f.Number = "123%"; },
         {"B1"},
         " (Документ, що засвідчує особу - Паспорт серія АВ номер 123%)"},
        {"number alone", 2, [](auto& f) { f.Number = "12"; }, {"B3"}, " (Документ, що засвідчує особу - номер 12)"},
        {"study begin from", 2, [](auto& f) { f.StudyBeginFrom = QDate(2020, 1, 1); }, {"B2"},
         " (Дата початку навчання з 01.01.2020)"},
        {"study end to", 2, [](auto& f) { f.StudyEndTo = QDate(2023, 12, 31); }, {"B1", "B3"},
         " (Дата завершення навчання по 31.12.2023)"},
        {"contract", 2, [](auto& f) { f.Contract = true; }, {"B2", "B3"}, " (Випускники на контрактній основі)"},
        {"sex, gold medal and contract", 2,
         [](auto& f) { f.SexIndex = 1; f.DpClassIndex = 1; f.Contract = true; },
         {"B3"},
         " (Стать - Жінка; Золота медаль; Випускники на контрактній основі)"},
    };
    for (const AnketaCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAnketaFilter f;
        c.set(f);
        BuildAnketaFilterPieces(f, c.okr);
        EXPECT_EQ(run(f), c.expected);
        EXPECT_EQ(f.Description, c.description);
    }
}

TEST_F(AnketaFilterTest, ConditionRunsOverThePackageTableToo) {
    dm.dbKVELOR.exec("create table pAnketa as select * from Anketa");
    TAnketaFilter f;
    f.Pib = "о'брайен";
    f.BirthdayFrom = QDate(2006, 1, 1);
    BuildAnketaFilterPieces(f, 2);
    EXPECT_FALSE(f.Condition.contains("Брайен") || f.Condition.contains("2006"));
    EXPECT_EQ(column("select Anketa_id from pAnketa where 1=1" + f.Condition, f.Params), QStringList{"B2"});
}
