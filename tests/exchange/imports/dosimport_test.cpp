// The DOS-era import over `nd` and `dp` tables written here with cp866 text, and over the same
// rows written by pxlib.

#include "dos_fixture.h"

#include "child_process.h"
#include "exchange/imports/doswork.h"
#include "platform/system/error.h"

using namespace kv::exchange::imports;
namespace px = kv::paradox;

namespace {

TEST(DosTexts, NodeCodesAndPackedTexts) {
    // The child number is padded with zeros, to three digits after the three-character parent and
    // to two after `01`. A number that is already longer, such as 123, is kept whole.
    EXPECT_EQ(DosNodeCode("011", 5), "011005");
    EXPECT_EQ(DosNodeCode("01", 5), "0105");
    EXPECT_EQ(DosNodeCode("01", 123), "01123");

    // The region is not a field of its own: it is the first two digits of the district, `05` from
    // `0512`.
    const auto s = ParseDosSchoolName("Ліцей;Петренко П.П.;x;Директор;0512");
    EXPECT_EQ(s.name, "Ліцей");
    EXPECT_EQ(s.headPib, "Петренко П.П.");
    EXPECT_EQ(s.headPost, "Директор");
    EXPECT_EQ(s.districtId, "0512");
    EXPECT_EQ(s.regionId, "05");
    // Missing separators are no error; the fields that are not there come out empty.
    EXPECT_EQ(ParseDosSchoolName("Тільки назва").headPost, "");

    // The token splits at the dot and the slash. Of `12` just the first digit counts as the type,
    // the character after the dot is dropped, and the text up to `/` is the speciality.
    const auto r = ParseDosRequestName("12.xЕкономіка/бакалавр;прим;30.06.2001;;Д;2001");
    EXPECT_EQ(r.typeCode, "1");
    EXPECT_EQ(r.speciality, "Економіка");
    EXPECT_EQ(r.qual, "бакалавр");
    EXPECT_EQ(r.note, "прим");
    EXPECT_EQ(r.issueDate, "30.06.2001");
    EXPECT_EQ(r.printType, "Д");
    EXPECT_EQ(r.year, "2001");
    // The dropped character after the dot need not be `x`, and without a slash the qualification
    // is empty.
    EXPECT_EQ(ParseDosRequestName("5.-Право").qual, "");

    // The type is the first character before the first `;`. The rest divides at a second `;` if
    // there is one, so `12 34` keeps its space, and otherwise at the space. With neither, the
    // whole rest becomes the series and the number stays empty.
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

// Lines are in text order, so Адаменко precedes Яковенко although the package has them the other
// way round. Okr 2 has no people, and the dashes after its Sign_id come from the empty side of the
// join. Only the speciality paired in `allMatched` has an identifier; the other two keep their
// text alone.
const QStringList kTransferred = {
    "1|7|2001-06-30|2001-12-31|6.030|Економика|бакалавр|-|прим|9999-12-31 00:00:00|-|Адаменко Олена Иванивна|0|-|-|1|AБ|-|-|0|"
    "9999-12-31 00:00:00",
    "1|7|2001-06-30|2001-12-31|6.030|Економика|бакалавр|-|прим|9999-12-31 00:00:00|-|Яковенко Игор Петрович|1|1985-04-03|0|1|AE|"
    "123456|1234567890|0|9999-12-31 00:00:00",
    "2|7|2002-07-01|-|-|Право|-|-|-|9999-12-31 00:00:00|-|-|-|-|-|-|-|-|-|-|-",
    "5|7|2003-07-01|-|-|Физика|-|F1|-|9999-12-31 00:00:00|-|Бойко Ганна Иванивна|0|-|-|-|-|-|-|0|9999-12-31 00:00:00",
};

TEST_F(DosImportTest, TransfersMatchedRequestsWithTheirPeople) {
    writeTables();
    EXPECT_EQ(px::ParadoxTable::open(home.filePath("nd.db").toStdString()).headerCodePage(), 866);
    // No such file exists: the path serves to find the folder, and the two tables are looked up
    // there by their own names.
    const DosData data = DosData::Read(home.filePath("whatever.db"));
    // Stops the test here if the count is wrong, because `allMatched` indexes both institutions.
    ASSERT_EQ(data.schools.size(), 2);
    EXPECT_EQ(data.schools[0].name, "Лицей;Петренко П.П.;;Директор;0512");
    // `Химия` is absent, as its request is filed directly under an institution with faculties.
    EXPECT_EQ(data.Specialities(), QStringList({"Економика", "Право", "Физика"}));
    const auto r = TransferDosData(data, allMatched(data), dm);
    EXPECT_EQ(r.requests, 3);
    EXPECT_EQ(r.ankets, 3);
    // Type "12" is Okr 1; Graduated only with a print type; the series normalised; the tax number
    // as whole digits; HostelNumber "0"; every row in an open, unsigned block.
    EXPECT_EQ(transferred(), kTransferred);
    // A second import of the same folder duplicates every request.
    TransferDosData(data, allMatched(data), dm);
    // The second run adds its three requests to the three already there.
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"6"}));
}

#ifdef PXLIB_WRITE_DOS
// The same rows written by pxlib, an independent writer, give the same result.
TEST_F(DosImportTest, TablesWrittenByPxlibGiveTheSameResult) {
    const QString folder = home.filePath("pxlib");
    QDir().mkpath(folder);
    // The writer runs as a separate program that gets the target folder as its argument; its
    // output is printed if it fails.
    const ChildResult child = runChild({PXLIB_WRITE_DOS, folder.toStdString()});
    ASSERT_EQ(child.exitCode, 0) << child.output;
    const DosData data = DosData::Read(folder + "/dp.db");
    ASSERT_EQ(data.schools.size(), 2);
    ASSERT_EQ(data.faculties.size(), 2);
    TransferDosData(data, allMatched(data), dm);
    EXPECT_EQ(transferred(), kTransferred);
}
#endif

TEST_F(DosImportTest, UnmatchedAreSkippedAndABadTokenRollsBack) {
    writeTables();
    DosData data = DosData::Read(home.filePath("nd.db"));
    DosMatches m = allMatched(data);
    // Without this pair the request under faculty `010601` is left out, so two of the three
    // remain.
    m.facultyIds.clear();
    EXPECT_EQ(TransferDosData(data, m, dm).requests, 2);
    // Clears the rows of the successful transfer, so that the zero counts below speak for the
    // failing ones alone.
    dm.dbKVELOR.exec("delete from Request");
    dm.dbKVELOR.exec("delete from Anketa");

    // The message names the request by its node code, `0105` and 1 giving `010501`, and quotes the
    // part of the token before the dot, which is empty in the second case.
    struct Case { const char* typeToken; const char* message; } cases[] = {
        {"x.yБезкоду", "Помилка обробки пакету!\rЗаявка 010501: \"x\""},
        {".yБезкоду", "Помилка обробки пакету!\rЗаявка 010501: \"\""},
    };
    for (const Case& c : cases) {
        writeTables({.typeToken = c.typeToken});
        data = DosData::Read(home.filePath("nd.db"));
        try {
            TransferDosData(data, allMatched(data), dm);
            // Reached only if the transfer did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.typeToken;
        } catch (const kv::KvError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(column("select count(*) from Request"), QStringList({"0"}));
        EXPECT_EQ(column("select count(*) from Anketa"), QStringList({"0"}));
    }
    EXPECT_THROW(DosData::Read(home.filePath("none/nd.db")), kv::KvError);
}

// The work tables hold the pairs; the transfer takes them from there.
TEST_F(DosImportTest, WorkTablesHoldThePairs) {
    writeTables();
    const DosData data = DosData::Read(home.filePath("nd.db"));
    DosWorkTables work;
    work.Create(kv::core::ImportWorkDir, data);
    EXPECT_TRUE(QFileInfo::exists(kv::core::ImportWorkDir + "/" + DosWorkTables::kFileName));
    // Shows NULL as `-`, so that a cell that was never filled differs from one holding an empty
    // text.
    auto rows = [&](const QString& sql) {
        QStringList out;
        QSqlQuery q = work.Db().exec(sql);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) cells << (q.isNull(i) ? "-" : q.value(i).toString());
            out << cells.join('|');
        }
        return out;
    };
    // The packed name is already split into columns here. The nameless institution gets NULL in
    // each of them, and the registry side is NULL until a pair is made.
    EXPECT_EQ(rows("select * from dosnd order by Parent, Child"),
              QStringList({"01|5|-|Лицей|05|0512|Директор|Петренко П.П.", "01|6|-|-|-|-|-|-"}));
    EXPECT_EQ(rows("select * from dosfac order by Parent, Child"), QStringList({"0106|1|-|-|Економичний", "0106|2|-|-|-"}));
    EXPECT_EQ(rows("select * from OldSpec order by Speciality"), QStringList({"Економика|-", "Право|-", "Физика|-"}));

    const DosKey lyceum{"01", 5}, withFaculties{"01", 6};
    EXPECT_FALSE(work.HasFaculties(lyceum));
    EXPECT_TRUE(work.HasFaculties(withFaculties));
    work.MatchSchool(lyceum, 7);
    work.MatchSchool(withFaculties, 8);
    work.MatchFaculty({"0106", 1}, 8, "F1");
    // The count below treats this faculty as paired, yet `Matches` drops it, because its
    // institution is paired with 8 and not with 7.
    work.MatchFaculty({"0106", 2}, 7, "F2");  // paired within another institution: not taken
    work.MatchSpeciality("Економика", "010101");
    EXPECT_EQ(work.UnmatchedFacultyCount("0106"), 0);
    DosMatches m = work.Matches();
    EXPECT_EQ(m.schoolIds.value(lyceum), 7);
    EXPECT_EQ(m.facultyIds.keys(), QList<DosKey>({{"0106", 1}}));
    EXPECT_EQ(m.specialityIds, (QMap<QString, QString>{{"Економика", "010101"}}));

    // Unpairing an institution unpairs its faculties.
    work.UnmatchSchool(withFaculties);
    // Both faculties count again, including the one that was stored with another institution's
    // number.
    EXPECT_EQ(work.UnmatchedFacultyCount("0106"), 2);
    EXPECT_TRUE(work.Matches().facultyIds.isEmpty());

    // Made afresh at each start.
    work.Create(kv::core::ImportWorkDir, data);
    // Creating the tables again over the existing file must not bring back pairs from the previous
    // run.
    EXPECT_TRUE(work.Matches().schoolIds.isEmpty());
    EXPECT_TRUE(work.Matches().specialityIds.isEmpty());
}

} // namespace
