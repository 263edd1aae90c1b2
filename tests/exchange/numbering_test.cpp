// The numbering of outgoing packages and putting request versions into the package being composed,
// together with the request operations that take them out again.

#include "exchange_fixture.h"

#include "requests/gates.h"
#include "requests/requestops.h"

#include <gtest/gtest.h>

using namespace kv::exchange;
using namespace kv::exchange::test;

// Checks how a package under composition gets its number, how request versions are put under that
// number and taken out again, and how two program folders each keep their own. The tests seed rows
// directly, call the function and read the tables back as colon-joined strings. The number lives
// in the global NewPackNumber, which must be set before a version is added. The message hook and
// the number source outlive a test, so TearDown clears both.
class Numbering : public ::testing::Test {
protected:
    void SetUp() override { kv::sys::setMessageHook(RecordBox); }
    void TearDown() override {
        kv::requests::SetNewPackNumberSource(nullptr);
        kv::sys::setMessageHook(nullptr);
    }
    void pack(const QString& node, int n, bool sent) {
        // A NULL Sent marks the package still being composed; a time marks one that has gone out.
        f.Dm().tblPack.insert({{"Node_out", node}, {"Pack_num", n}, {"Sent", sent ? QVariant(Ts("2004-01-01 10:00:00")) : QVariant()}});
    }
    // The last part is 1 for an unsent row and 0 for a sent one, so ":4:1" is package 4 still
    // being composed. The rows sort as text, so 10 would come before 9.
    QStringList packs() { return f.Column("select Node_out || ':' || Pack_num || ':' || (Sent is null) from Pack order by 1"); }

    ProgramFolder f;
};

TEST_F(Numbering, GetNewPackNumber) {
    const QString me = f.CurrentNode();
    struct Case {
        const char* name;
        std::vector<std::tuple<QString, int, bool>> before;  // node, number, sent
        int expected;
        QStringList after;
    };
    // In "only the last row counts", package 1 is unsent, but package 2 is the highest and is
    // sent, so the answer is 2 + 1 = 3 and row 1 stays as it was.
    const Case cases[] = {
        {"no rows: 1, appended", {}, 1, {me + ":1:1"}},
        {"composing row: its number, nothing appended", {{me, 3, true}, {me, 4, false}}, 4, {me + ":3:0", me + ":4:1"}},
        {"last sent: the next, appended", {{me, 3, true}}, 4, {me + ":3:0", me + ":4:1"}},
        {"only the last row counts", {{me, 1, false}, {me, 2, true}}, 3, {me + ":1:1", me + ":2:0", me + ":3:1"}},
        {"other nodes' rows are not ours", {{"OTHER0000001", 9, true}}, 1, {"OTHER0000001:9:0", me + ":1:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so rows left by the previous case would change the next
        // number.
        f.Db().exec("delete from Pack");
        for (const auto& [node, n, sent] : c.before) pack(node, n, sent);
        EXPECT_EQ(GetNewPackNumber(f.Db()), c.expected);
        EXPECT_EQ(GetNewPackNumber(f.Db()), c.expected);  // asked again: the same, nothing more appended
        EXPECT_EQ(packs(), c.after);
    }
}

TEST_F(Numbering, AddRequestIntoNewPackAndTakeItOut) {
    const QDateTime t = Ts("2004-03-05 08:59:30");
    // Version 0 starts with Pack_out 2 and version 1 with none, so the check below shows both an
    // old number being replaced and an empty one being filled.
    f.Dm().tblRequest.insert({{"Request_id", "REQ000000001"}, {"Update_id", 0}, {"Update_time", t}, {"School_id", 7},
                              {"Oper", "0"}, {"Okr", 2}, {"Pack_out", 2}, {"History", "0"}});
    f.Dm().tblRequest.insert({{"Request_id", "REQ000000001"}, {"Update_id", 1}, {"Update_time", t.addDays(1)},
                              {"School_id", 7}, {"Oper", "1"}, {"Okr", 2}, {"History", "0"}});
    NewPackNumber = 6;
    AddRequestIntoNewPack(f.Db(), "REQ000000001", 0, t);
    AddRequestIntoNewPack(f.Db(), "REQ000000001", 0, t);             // twice: one content row
    AddRequestIntoNewPack(f.Db(), "REQ000000001", 1, t.addDays(1));
    AddRequestIntoNewPack(f.Db(), "REQ000000009", 0, t);             // no such version: nothing
    AddRequestIntoNewPack(f.Db(), "REQ000000001", 0, t.addSecs(1));  // another time: nothing
    EXPECT_EQ(f.Column("select Update_id || ':' || ifnull(Pack_out, '-') from Request order by Update_id"),
              QStringList({"0:6", "1:6"}));
    EXPECT_EQ(f.Column("select Node_id || ':' || Pack_num || ':' || Request_id || ':' || Update_id || ':' || Update_time "
                       "from Pkcont order by Update_id"),
              QStringList({f.CurrentNode() + ":6:REQ000000001:0:2004-03-05 08:59:30",
                           f.CurrentNode() + ":6:REQ000000001:1:2004-03-06 08:59:30"}));

    // The request operations read the number from here.
    kv::requests::SetNewPackNumberSource(&CurrentNewPackNumber);
    EXPECT_EQ(kv::requests::NewPackNumber(), 6);
    // Only version 1 is named, yet both versions lose their number and both content rows go.
    // Version 0 ends with NULL, not with its earlier 2.
    kv::requests::RemoveRequestFromPack({"REQ000000001", 1, t.addDays(1)}, 0, false);
    EXPECT_EQ(f.Column("select Update_id || ':' || ifnull(Pack_out, '-') from Request order by Update_id"),
              QStringList({"0:-", "1:-"}));
    EXPECT_EQ(f.Column("select count(*) from Pkcont"), QStringList{"0"});
}

// Two installations side by side, as a round trip between a node and the node above needs them.
TEST(ProgramFolders, EachKeepsItsGlobals) {
    ProgramFolder lower;
    NewPackNumber = 3;
    // Constructing a folder makes it the active one, with its own number starting at 0; the 3 set
    // for the lower folder must survive this.
    ProgramFolder upper(ProgramFolder::kDistrict);
    EXPECT_EQ(kv::core::CurrentNodeId, ProgramFolder::kDistrict);
    EXPECT_EQ(kv::core::dmData, &upper.Dm());
    EXPECT_EQ(NewPackNumber, 0);
    NewPackNumber = 8;
    // Switching has to store the 8 of the folder being left as well as bring back 3; the last
    // check finds that 8 again.
    lower.Activate();
    EXPECT_EQ(kv::core::CurrentNodeId, ProgramFolder::kSchoolNode);
    EXPECT_EQ(kv::core::ExportDir, QDir(lower.Path()).filePath("EXPORT"));
    EXPECT_EQ(NewPackNumber, 3);
    upper.Activate();
    EXPECT_EQ(NewPackNumber, 8);
}
