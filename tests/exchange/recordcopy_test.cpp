// The package table layouts and the record copies: into package tables written as Paradox files
// and read back, and from them into the main tables.

#include "../core/dmudata_fixture.h"

#include "exchange/ptablefile.h"
#include "exchange/ptables.h"
#include "exchange/recordcopy.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QSqlField>

using namespace kv::exchange;

namespace {

// Checks that package tables have the layout of the main tables' leading fields and that records
// survive the copy in both directions. Rows go from the main database or a hand-made record
// through a Copy...Rec function into a destination, either a Paradox file or a main table. A file
// is closed, reopened and read by field position, so the checks see what was really written. The
// last test copies a whole questionnaire version between attached SQLite databases and expects a
// refused version to leave nothing behind.
QSqlRecord record(std::initializer_list<std::pair<const char*, QVariant>> fields) {
    QSqlRecord r;
    for (const auto& [name, value] : fields) {
        QSqlField f(QString::fromLatin1(name));
        f.setValue(value);
        r.append(f);
    }
    return r;
}

// The record is returned by value, so it stays usable after its row is deleted from the table.
QSqlRecord mainRow(kv::db::Database& db, const QString& sql) {
    QSqlQuery q = db.exec(sql);
    EXPECT_TRUE(q.next());
    return q.record();
}

// Closes the writer first, so that the reader sees the finished files. Don't copy more rows into
// the same object afterwards.
kv::paradox::ParadoxTable reopen(PTableFile& t) {
    t.Close();
    return kv::paradox::ParadoxTable::open(t.FilePath().toStdString());
}

// Fields are counted from 0. NULL is shown as "<null>" to keep it apart from an empty text, and
// the stored bytes are turned back from code page 1251.
QString text(const kv::paradox::ParadoxTable& t, size_t row, size_t field) {
    const auto& v = t.row(row)[field];
    return v.isNull() ? QStringLiteral("<null>") : kv::text::fromCp1251(QByteArray::fromStdString(v.asBytes()));
}

} // namespace

class RecordCopyTest : public DataModuleTest {
protected:
    QString work() { return home.filePath("WORK"); }
    // The base SetUp runs first because work() is built on the inherited home folder. The folder
    // must exist before a test creates table files in it.
    void SetUp() override {
        DataModuleTest::SetUp();
        QDir().mkpath(work());
    }
};

// The copies rely on this rule: a package table is a prefix of its main table, with the same field
// order and types. A field added to the main table must therefore go after the shared ones, or be
// added to both.
TEST(PTables, EachMainTableBeginsWithItsPackageTableFields) {
    ASSERT_EQ(PTables().size(), 9);
    for (const auto& p : PTables()) {
        SCOPED_TRACE(p.def.name.toStdString());
        const auto* main = kv::core::schema::FindTable(p.mainTable);
        ASSERT_NE(main, nullptr);
        // A fatal check, because the loop below indexes the main table's fields up to the package
        // table's count.
        ASSERT_LE(p.def.fields.size(), main->def.fields.size());
        for (int i = 0; i < p.def.fields.size(); ++i) {
            const auto& a = p.def.fields.at(i);
            const auto& b = main->def.fields.at(i);
            EXPECT_EQ(a.name.toLower(), b.name.toLower());
            EXPECT_EQ(a.type, b.type);
            // pSchool keeps the telephone and fax at 12 characters.
            if (a.name != "Resp_phone" && a.name != "Resp_fax") EXPECT_EQ(a.size, b.size) << a.name.toStdString();
        }
        // Collects what the main table has beyond the package table; these fields do not travel
        // and must stay within the expected History and Pack_out.
        const QStringList extra = [&] {
            QStringList out;
            for (int i = p.def.fields.size(); i < main->def.fields.size(); ++i) out << main->def.fields.at(i).name;
            return out;
        }();
        if (p.id == PTable::Request) EXPECT_EQ(extra, QStringList({"Pack_out", "History"}));
        else if (p.id == PTable::Node || p.id == PTable::Anketa || p.id == PTable::School || p.id == PTable::Faculty)
            EXPECT_EQ(extra, QStringList({"History"}));
        else EXPECT_TRUE(extra.isEmpty());
    }
    // The file set follows the layout: .mb holds the long fields and .px the primary index.
    // Questionnaires have long fields but no index, and faculties have neither.
    EXPECT_EQ(PTableFileNames(PTable::Agent), QStringList({"pAgent.db", "pAgent.mb", "pAgent.px"}));
    EXPECT_EQ(PTableFileNames(PTable::Anketa), QStringList({"pAnketa.db", "pAnketa.mb"}));
    EXPECT_EQ(PTableFileNames(PTable::Faculty), QStringList({"pFaculty.db"}));
    // Compares addresses, so the lookup must return the very entry of the shared list and not an
    // equal copy.
    EXPECT_EQ(FindPTable("tblPackPack"), &PTableOf(PTable::Pack));
}

TEST_F(RecordCopyTest, EveryMemberCopiesItsLeadingFieldsIntoItsPackageTable) {
    const QDateTime t0 = ts("2004-03-05 08:59:30");
    dm.tblNode.insert({{"Node_Id", "N1"}, {"Sign_id", "S1"}, {"Node_Name", "Вузол"}, {"Node_admin", "A1"}, {"History", "0"}});
    // The key is 300 characters long so that it goes past the 240 kept in the row and part of it
    // must go to the .mb file.
    dm.tblAgent.insert({{"AGENT_ID", "A1"}, {"SIGN_ID", "S2"}, {"NODE_ID", "N1"}, {"PIB", "Іваненко"},
                        {"PUBLIC_KEY", QString(300, 'F')}, {"CREATED", t0}, {"HISTORY", "0"}});
    dm.tblSign.insert({{"SIGN_ID", "S1"}, {"AGENT_ID", "A1"}, {"SIGN_DATE", t0}, {"SIGN_VALUE", "AB"}, {"PROGRAM_VERSION", "KV2061"}});
    addRequest("R1", 0, t0, 7, "0", "0", "Група", "S3");
    dm.tblSchool.insert({{"School_id", 7}, {"School_date", QDate(2001, 2, 3)}, {"Nname", "Школа"},
                         {"Resp_phone", "123456789012345"}, {"History", "0"}});
    dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2002, 1, 1)}, {"Fname", "Ф"}, {"History", "1"}});
    dm.tblPackContent.insert({{"Node_id", "N1"}, {"Pack_num", 5}, {"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", t0}});
    dm.tblPack.insert({{"Node_out", "N1"}, {"Pack_num", 5}, {"Sent", t0}, {"Sign_out", "S9"}});

    struct Case {
        PTable table;
        void (*copy)(RecordDest&, const QSqlRecord&);
        const char* sql;
        int copies;      // a key-checked member copied twice still gives one row
        size_t field;    // a text field to read back
        const char* expected;
    };
    // Node, Agent and Sign rows are copied twice and must still give one row, as their copies skip
    // a key already there. The others go once; a repeated Pack row is an error, as a later test
    // shows. The School telephone has 15 digits in the main table and comes back as the first 12.
    const Case cases[] = {
        {PTable::Node, CopyNodeRec, "select * from Node", 2, 3, "Вузол"},
        {PTable::Agent, CopyAgentRec, "select * from AGENT", 2, 9, "Іваненко"},
        {PTable::Sign, CopySignRec, "select * from Sign", 2, 4, "KV2061"},
        {PTable::Request, CopyRequestRec, "select * from Request", 1, 13, "Група"},
        {PTable::School, CopySchoolRec, "select * from School", 1, 13, "123456789012"},
        {PTable::Faculty, CopyFacultyRec, "select * from Faculty", 1, 3, "Ф"},
        {PTable::Pkcont, CopyPkcontRec, "select * from Pkcont", 1, 0, "N1"},
        {PTable::Pack, CopyPackRec, "select * from Pack", 1, 6, "S9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        PTableFile dest(work(), c.table);
        kv::db::Table src(dm.dbKVELOR, PTableOf(c.table).mainTable);
        const QSqlRecord row = src.range().first();
        for (int i = 0; i < c.copies; ++i) c.copy(dest, row);
        const auto read = reopen(dest);
        ASSERT_EQ(read.rowCount(), 1u);
        EXPECT_EQ(text(read, 0, c.field), QString::fromUtf8(c.expected));
    }
    // The public key keeps its 300 characters beyond the 240 in the row.
    PTableFile agents(work(), PTable::Agent);
    CopyAgentRec(agents, mainRow(dm.dbKVELOR, "select * from AGENT"));
    const auto read = reopen(agents);
    EXPECT_EQ(text(read, 0, 11), QString(300, 'F'));
    // The operator table travels whole, its HISTORY field included, unlike the tables whose
    // History stays behind.
    EXPECT_EQ(text(read, 0, 14), "0");
}

TEST_F(RecordCopyTest, AnketaWithAndWithoutHostelNumber) {
    const QDateTime t0 = ts("2004-03-05 08:59:30");
    // The length 18 takes in the literal's closing zero byte: 2 + 13 + 2 + 1. The photo must
    // therefore be carried by length and not cut at a zero.
    const QByteArray jpeg("\xff\xd8 photo bytes \xff\xd9", 18);
    const auto with = record({{"request_id", "R1"}, {"update_id", 0}, {"update_time", t0}, {"anketa_id", "Q1"}, {"oper", "0"},
                              {"pib", "Петренко"}, {"sex", "1"}, {"birthday", QDate(1990, 1, 2)}, {"dp_class", {}},
                              {"pers_doc_type", "1"}, {"pers_doc_seria", "АА"}, {"pers_doc_num", "123"}, {"ipn", {}},
                              {"Photo", jpeg}, {"study_begin", {}}, {"study_end", {}}, {"payment", "0"},
                              {"HostelNumber", "Гуртожиток 3"}});
    QSqlRecord without = with;
    // HostelNumber may be absent from the source and is then written as NULL; other missing fields
    // can be an error, as program_version is in the next test.
    without.remove(without.indexOf("HostelNumber"));

    PTableFile dest(work(), PTable::Anketa);
    CopyAnketaRec(dest, with);
    // The record still holds the photo, so the NULL read back below shows that the third argument
    // takes its place.
    CopyAnketaRec(dest, without, QByteArray());  // an empty photo travels empty
    const auto read = reopen(dest);
    ASSERT_EQ(read.rowCount(), 2u);
    EXPECT_EQ(text(read, 0, 17), "Гуртожиток 3");
    EXPECT_EQ(read.row(0)[13].asBytes(), jpeg.toStdString());
    EXPECT_EQ(text(read, 1, 17), "<null>");
    EXPECT_TRUE(read.row(1)[13].isNull());
    // The remainder by one day leaves the time of day, whatever day the count starts from:
    // 08:59:30 is 32370 seconds, or 32370000 ms.
    EXPECT_EQ(read.row(0)[2].asTimestampMs() % kv::paradox::kMsPerDay, (8 * 3600 + 59 * 60 + 30) * 1000);
}

TEST_F(RecordCopyTest, MissingFieldAndKeyViolation) {
    PTableFile signs(work(), PTable::Sign);
    try {
        CopySignRec(signs, record({{"sign_id", "S1"}, {"agent_id", "A1"}, {"sign_date", {}}, {"sign_value", "X"}}));
        FAIL() << "no error";
    } catch (const kv::KvError& e) {
        EXPECT_EQ(e.message(), "Field 'program_version' not found");
    }
    // The missing field is the last one, so this shows that the four fields before it leave no
    // partial row.
    EXPECT_EQ(signs.RowCount(), 0);

    const auto pack = record({{"node_out", "N1"}, {"pack_num", 5}, {"Sent", {}}, {"Sign_in", {}}, {"Node_in", {}},
                              {"Received", {}}, {"Sign_out", {}}});
    PTableFile packs(work(), PTable::Pack);
    CopyPackRec(packs, pack);
    EXPECT_THROW(CopyPackRec(packs, pack), kv::KvError);
    EXPECT_EQ(packs.RowCount(), 1);

    // The same copy function now writes to a main table through the common destination interface,
    // and a repeated key must give the common key violation text.
    MainTableDest main(dm.dbKVELOR, "Pack");
    CopyPackRec(main, pack);
    try {
        CopyPackRec(main, pack);
        FAIL() << "no error";
    } catch (const kv::KvError& e) {
        EXPECT_EQ(e.message(), KeyViolationText());
    }
}

TEST_F(RecordCopyTest, PackageRowIntoMainTableLeavesHistoryAndPackOutEmpty) {
    const QDateTime t0 = ts("2004-03-05 08:59:30");
    addRequest("R1", 1, t0, 7, "1", "0", "Група", "S3");
    PTableFile dest(work(), PTable::Request);
    CopyRequestRec(dest, mainRow(dm.dbKVELOR, "select * from Request"));
    const auto read = reopen(dest);
    // The row has already been copied to the file; it must go from the main table, or the copy
    // back would meet its own key.
    dm.dbKVELOR.exec("delete from Request");

    MainTableDest main(dm.dbKVELOR, "Request");
    CopyRequestRec(main, RecordOf(read, 0));
    // "nullnull" is History followed by Pack_out. The package row has neither field, so both stay
    // NULL in the main table instead of getting a value.
    EXPECT_EQ(column("select Group_name || '|' || Update_time || '|' || ifnull(History, 'null') || ifnull(Pack_out, 'null') from Request"),
              QStringList({"Група|2004-03-05 08:59:30|nullnull"}));
}

TEST_F(RecordCopyTest, QuestionnairesOfAVersionCopiedInsideTheDatabase) {
    kv::db::Database pkg;
    pkg.openFile(QDir(work()).filePath("pkg.sqlite"));
    pkg.createTable(PTableOf(PTable::Anketa).def);
    const QString t0 = "2004-03-05 08:59:30";
    const QByteArray jpeg("\xff\xd8 photo bytes \xff\xd9", 18);
    const auto add = [&](const char* request, const char* id, const QString& pib, const QVariant& photo, const QVariant& hostel) {
        pkg.execArgs("insert into pAnketa (Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Birthday, Photo, HostelNumber) "
                     "values (?, 0, ?, ?, '0', ?, '1990-01-02', ?, ?)",
                     {request, t0, id, pib, photo, hostel});
    };
    // Q2 is added before Q1, so the expected order Q1, Q2 can't come from the order of insertion.
    // It comes from Pib, where Ж sorts before С. Q1's name of 90 letters must be cut to 80, and
    // the R2 row must not be copied at all.
    add("R1", "Q2", "Сидоренко", jpeg, "");
    add("R1", "Q1", QString(90, QChar(0x0416)), QByteArray(""), "Гуртожиток 3");
    add("R2", "Q3", "Іншої заявки", jpeg, {});
    // The copy runs inside one connection, so the package database is attached under the name pkg
    // before the copy object that refers to it is made.
    dm.dbKVELOR.execArgs("attach database ? as pkg", {pkg.filePath()});
    auto copy = std::make_unique<AnketaVersionCopy>(dm.dbKVELOR, "Anketa", "pkg", pkg.tableDef("pAnketa"));

    // In the order of Pib, texts cut to their fields, empty values NULL, History "0".
    EXPECT_EQ(copy->Copy({"R1", 0, ts("2004-03-05 08:59:30")}), (QStringList{"Q1", "Q2"}));  // as the program reads them
    // Ordering by rowid shows the order of writing. Q1's empty photo and Q2's empty hostel number
    // both come out as NULL, while Q2's photo keeps its 18 bytes.
    EXPECT_EQ(column("select Anketa_id || ' ' || length(Pib) || ' ' || Update_time || ' ' || Birthday || ' ' || "
                     "ifnull(length(Photo), 'null') || ' ' || ifnull(HostelNumber, 'null') || ' ' || History from Anketa order by rowid"),
              (QStringList{"Q1 80 2004-03-05 08:59:30 1990-01-02 null Гуртожиток 3 0", "Q2 9 2004-03-05 08:59:30 1990-01-02 18 null 0"}));
    EXPECT_EQ(mainRow(dm.dbKVELOR, "select Photo from Anketa where Anketa_id='Q2'").value(0).toByteArray(), jpeg);

    // What the row copy refuses is refused, and nothing of the version is written.
    const auto refused = [&](const QVariantList& version) {
        // The count is taken before the attempt and compared after the error, so a version whose
        // first rows were good must still be undone as a whole.
        const int rows = dm.dbKVELOR.scalar("select count(*) from Anketa").toInt();
        try {
            copy->Copy(version);
            ADD_FAILURE() << "no error";
        } catch (const kv::KvError& e) {
            EXPECT_EQ(dm.dbKVELOR.scalar("select count(*) from Anketa").toInt(), rows);
            return e.message();
        }
        return QString();
    };
    // Version R1 was copied above, so its keys are already in Anketa. The time is passed here as
    // text, where the first call passed a date and time.
    EXPECT_EQ(refused({"R1", 0, t0}), KeyViolationText());
    add("R3", "Q4", "Ok", jpeg, {});
    // The snowman has no place in code page 1251. Q4 of the same version is valid and sorts first,
    // yet it must not remain either.
    add("R3", "Q5", QStringLiteral("Сніговик \u2603"), jpeg, {});
    EXPECT_TRUE(refused({"R3", 0, t0}).contains("1251"));
    // Q5's name is now valid, so the refusal can only come from the photo: SQLite keeps the text
    // value as text, and the copy expects bytes.
    pkg.execArgs("update pAnketa set Pib = 'Ok', Photo = 'text' where Anketa_id = 'Q5'", {});
    EXPECT_TRUE(refused({"R3", 0, t0}).contains("Photo"));
    // The copy object goes before the detach, because SQLite won't detach a database that a
    // statement is still using.
    copy.reset();
    dm.dbKVELOR.exec("detach database pkg");
}
