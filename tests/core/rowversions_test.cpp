/*
 * Checks how the History flag singles out one current row among the versions stored under a key,
 * with "0" for the current row and "1" for a superseded one. The tests insert rows with chosen
 * flags, run MarkLastVersionActual or a LastVersionMarker over a table of the fixture's data
 * module, and read the flags back with plain SQL, so the result does not rest on the code being
 * tested. HasActualRecord and IsActualValue are asked about flags that are already stored.
 */
#include "dmudata_fixture.h"

#include "core/rowversions.h"
#include "platform/system/error.h"

using namespace kv::core;

namespace {
// T1 has to stay earlier than T2: some cases give the later time to the lower Update_id to show
// which of the two decides first.
const QDateTime T1 = QDateTime(QDate(2024, 1, 10), QTime(9, 0));
const QDateTime T2 = QDateTime(QDate(2024, 2, 10), QTime(9, 0));
} // namespace

class RowVersionsTest : public DataModuleTest {
protected:
    QStringList histories(const QString& id) {
        // In SQL, joining text with NULL gives NULL, so coalesce turns an unset flag into "-"
        // instead of losing the whole entry. The sort keeps the expected lists stable.
        return column("select Update_id || ':' || coalesce(History,'-') from Request where Request_id=:r order by Update_id, Update_time",
                      {{"r", id}});
    }
};

// Rows 1 and 2 share T2, so Update_id has to settle it. Row 2 starts as "1" and must be raised,
// while rows 0 and 1 both start as "0" and must be lowered.
TEST_F(RowVersionsTest, NewestBlockBecomesTheOnlyCurrentOne) {
    addRequest("R", 0, T1, 1, "0", "0");
    addRequest("R", 1, T2, 1, "1", "0");
    addRequest("R", 2, T2, 1, "1", "1");
    addRequest("S", 0, T1, 1, "0", "0");
    MarkLastVersionActual("R", dm.tblRequest);
    EXPECT_EQ(histories("R"), (QStringList{"0:1", "1:1", "2:0"}));
    EXPECT_EQ(histories("S"), QStringList{"0:0"});  // other keys are left alone
}

// The T1 row is inserted last, so insertion order cannot be what makes T2 win. The open time of
// year 9999 sorts after real dates and then takes the flag from T2, leaving two superseded rows.
TEST_F(RowVersionsTest, LaterTimeOfTheSameBlockWinsAndAnOpenBlockIsLatest) {
    addRequest("R", 3, T2, 1);
    addRequest("R", 3, T1, 1);
    MarkLastVersionActual("R", dm.tblRequest);
    EXPECT_EQ(column("select Update_time from Request where History='0'"), QStringList{"2024-02-10 09:00:00"});
    addRequest("R", 3, OpenUpdateTime(), 1);
    MarkLastVersionActual("R", dm.tblRequest);
    EXPECT_EQ(column("select Update_time from Request where History='0'"), QStringList{"9999-12-31 00:00:00"});
    EXPECT_EQ(column("select count(*) from Request where History='1'"), QStringList{"2"});
}

TEST_F(RowVersionsTest, NoRowsChangeNothing) {
    addRequest("R", 0, T1, 1, "0", "0");
    EXPECT_NO_THROW(MarkLastVersionActual("missing", dm.tblRequest));
    EXPECT_NO_THROW(MarkLastVersionActual("", dm.tblRequest));
    EXPECT_EQ(histories("R"), QStringList{"0:0"});
}

// Being cancelled (Oper "2") does not exclude a version: the newest row becomes current whatever
// its operation.
TEST_F(RowVersionsTest, CancelledNewestVersionBecomesCurrent) {
    addRequest("R", 0, T1, 1, "0", "0");
    addRequest("R", 1, T2, 1, "2", "1");
    MarkLastVersionActual("R", dm.tblRequest);
    EXPECT_EQ(column("select Oper from Request where History='0'"), QStringList{"2"});
    EXPECT_TRUE(HasActualRecord("R", dm.tblRequest));
}

TEST_F(RowVersionsTest, QuestionnaireVersionsFollowTheAIdIndex) {
    // Greatest Request_id in text order first, then Update_id, then Update_time.
    addAnketa("R9", 5, T2, "A", "x", "0", "0");
    // "RA" sorts after "R9" because the letter A follows the digit 9, so Update_id 5 of R9 does
    // not count. Within RA, Update_id 1 beats 0 although its time T1 is earlier.
    addAnketa("RA", 1, T1, "A", "x", "0", "0");
    addAnketa("RA", 0, T2, "A", "x", "0", "0");
    addAnketa("RA", 0, T2, "B", "y", "0", "0");
    MarkLastVersionActual("A", dm.tblA_id);
    EXPECT_EQ(column("select Request_id || Update_id || History from Anketa where Anketa_id='A' order by Request_id, Update_id"),
              (QStringList{"R951", "RA01", "RA10"}));
    EXPECT_EQ(column("select History from Anketa where Anketa_id='B'"), QStringList{"0"});
}

TEST_F(RowVersionsTest, InstitutionKeyIsGivenAsText) {
    auto add = [&](int id, QDate d) { dm.tblSchool.insert({{"School_id", id}, {"School_date", d}, {"History", "0"}}); };
    add(12, QDate(2020, 5, 1));
    add(12, QDate(2023, 1, 1));
    // 120 begins with "12", so a match on the beginning of the text would wrongly touch this row.
    add(120, QDate(2019, 1, 1));
    MarkLastVersionActual("12", dm.tblSchool);
    EXPECT_EQ(column("select School_id || ' ' || School_date || ' ' || History from School order by School_id, School_date"),
              (QStringList{"12 2020-05-01 1", "12 2023-01-01 0", "120 2019-01-01 0"}));
    EXPECT_THROW(MarkLastVersionActual("twelve", dm.tblSchool), kv::KvError);
}

TEST_F(RowVersionsTest, AFailedWriteLeavesTheKeyAsItWas) {
    addRequest("R", 0, T1, 1, "0", "0");
    addRequest("R", 1, T2, 1, "1", "1");
    // Refuses just the write that sets "0", so raising row 1 fails even if row 0 has been lowered
    // by then. Reading back 0:0 and 1:1 proves the key is restored as a whole, and depth 0 that no
    // transaction stays open.
    dm.dbKVELOR.exec("CREATE TRIGGER stop_current BEFORE UPDATE OF History ON Request WHEN NEW.History='0' "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(MarkLastVersionActual("R", dm.tblRequest), kv::KvError);
    EXPECT_EQ(histories("R"), (QStringList{"0:0", "1:1"}));
    EXPECT_EQ(dm.dbKVELOR.transactionDepth(), 0);
}

TEST_F(RowVersionsTest, CurrentRowQuestions) {
    EXPECT_FALSE(HasActualRecord("R", dm.tblRequest));
    EXPECT_FALSE(IsActualValue("request_id", "R", dm.tblRequest));
    addRequest("R", 0, T1, 1, "0", "1");
    EXPECT_FALSE(HasActualRecord("R", dm.tblRequest));
    EXPECT_FALSE(IsActualValue("request_id", "R", dm.tblRequest));
    addRequest("R", 1, T2, 1, "1", "0");
    // The newest row carries "1" and the middle one "0". The answers stay true, so both questions
    // go by the stored flag and do not work out the newest version themselves.
    addRequest("R", 2, OpenUpdateTime(), 1, "1", "1");
    EXPECT_TRUE(HasActualRecord("R", dm.tblRequest));
    EXPECT_TRUE(IsActualValue("request_id", "R", dm.tblRequest));
    EXPECT_FALSE(IsActualValue("request_id", "S", dm.tblRequest));
    EXPECT_THROW(IsActualValue("no_such; drop table Request", "R", dm.tblRequest), kv::KvError);
    dm.tblNode.insert({{"Node_Id", "N"}, {"Sign_id", "Null"}, {"History", "0"}});
    dm.tblAgent.insert({{"AGENT_ID", "G"}, {"SIGN_ID", "S1"}, {"HISTORY", "1"}});
    EXPECT_TRUE(HasActualRecord("N", dm.tblNode));
    EXPECT_FALSE(HasActualRecord("G", dm.tblAgent));
}

TEST_F(RowVersionsTest, MarkerSetsWhatMarkLastVersionActualSetsWritingOnlyChangedRows) {
    // SQLite's total_changes() counts rows written since the connection opened, inserts included,
    // so the baseline has to be taken again after each batch of test rows.
    const auto changes = [&] { return dm.dbKVELOR.scalar("select total_changes()").toInt(); };
    addRequest("R", 0, T1, 1, "0", "0");
    addRequest("R", 1, T2, 1, "1", "1");
    addRequest("R", 2, T2, 1, "1", "1");
    addRequest("S", 0, T1, 1, "0", "1");
    LastVersionMarker marker(dm.tblRequest);
    int before = changes();
    marker.Mark("R");
    EXPECT_EQ(histories("R"), (QStringList{"0:1", "1:1", "2:0"}));
    EXPECT_EQ(histories("S"), QStringList{"0:1"});
    // Row 0 goes from "0" to "1" and row 2 from "1" to "0"; row 1 already holds "1" and is not
    // written, which makes two.
    EXPECT_EQ(changes() - before, 2);
    before = changes();
    marker.Mark("R");
    marker.Mark("missing");
    marker.Mark("");
    EXPECT_EQ(changes() - before, 0);
    marker.Mark("S");
    EXPECT_EQ(histories("S"), QStringList{"0:0"});

    // Questionnaires written with History "0": a single row stays unread, several are sorted out.
    LastVersionMarker anketas(dm.tblA_id);
    addAnketa("R9", 5, T2, "A", "x");
    addAnketa("RA", 1, T1, "A", "x");
    addAnketa("RA", 0, T2, "B", "y");
    before = changes();
    anketas.MarkWritten("B");
    EXPECT_EQ(changes() - before, 0);
    anketas.MarkWritten("A");
    EXPECT_EQ(column("select Request_id || History from Anketa where Anketa_id='A' order by Request_id"), (QStringList{"R91", "RA0"}));
    EXPECT_EQ(changes() - before, 1);
}
