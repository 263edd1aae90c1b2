// Requisite lines of nodes and operators, and the History of received versions.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "hierarchy/nodes/noderekv.h"
#include "hierarchy/nodes/nodeversions.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::hierarchy;

namespace {

// A lighter fixture than NodesTest, without signer, hooks or globals. It adds one dictionary, the
// regions, with a single entry, so every other dictionary lookup has no table to read.
class Nodes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        dm.Open(home.path());
        for (const auto& t : kv::core::schema::Tables())
            if (t.origin != kv::core::schema::Origin::Dictionary) dm.CreateTableIfMissing(t.component);
        dm.CreateTableIfMissing("tblRegion");
        dm.tblRegion.insert({{"REGION_ID", "05"}, {"REGION_NAME", "Вінницька"}});
    }
    // Returns the first row. If there is none, the failure is recorded with the query text, but
    // the test goes on with a record without values.
    QSqlRecord row(const QString& sql) {
        QSqlQuery q = dm.dbKVELOR.exec(sql);
        EXPECT_TRUE(q.next()) << sql.toStdString();
        return q.record();
    }
    // Shows a missing History as "<null>", so that it cannot be taken for an empty text.
    QStringList histories(const QString& table, const QString& key) {
        QSqlQuery q = dm.dbKVELOR.exec(QStringLiteral("select %1, History from %2 order by %1").arg(key, table));
        QStringList out;
        while (q.next()) out << q.value(0).toString() + '=' + (q.isNull(1) ? QStringLiteral("<null>") : q.value(1).toString());
        return out;
    }
    // Writes only the signer and the date, not a real signature: choosing the version signed last
    // needs no more than the date.
    void sign(const QString& id, const QString& date) {
        dm.tblSign.insert({{"SIGN_ID", id}, {"AGENT_ID", "A1"}, {"SIGN_DATE", QDateTime::fromString(date, "yyyy-MM-dd hh:mm")}});
    }
    QTemporaryDir home;
    kv::core::TdmData dm;
};

TEST_F(Nodes, NodeLines) {
    dm.tblNode.insert({{"Node_Id", "N1"}, {"Sign_id", "Null"}, {"Node_Name", "Центр"}, {"Node_Email", "a@b.ua"},
                       {"Node_Adress", "вул. Шкільна, 1"}, {"Region_id", "05"}, {"District_id", "0501"}});
    dm.tblNode.insert({{"Node_Id", "N2"}, {"Sign_id", "Null"}, {"Node_Name", "Голий"}, {"Region_id", "99"}});
    // The old entry shows that GetNodeRekv replaces the list instead of adding to it. The second
    // call reuses the list for the same reason.
    QStringList lines{"старе"};
    GetNodeRekv(lines, row("select * from Node where Node_Id='N1'"));
    // No phones, no web page; the district and the ministry are not found (no dictionary at all).
    EXPECT_EQ(lines, QStringList({"Назва вузла: Центр", "E-mail адреса: a@b.ua", "Адреса: вул. Шкільна, 1", "Регіон: Вінницька"}));
    // Region "99" is not in the dictionary, so the region line is left out rather than shown
    // empty.
    GetNodeRekv(lines, row("select * from Node where Node_Id='N2'"));
    EXPECT_EQ(lines, QStringList({"Назва вузла: Голий"}));
}

TEST_F(Nodes, OperatorLines) {
    // The signer of A1. His name is reached in two steps: SIGN_ID S1 of A1 leads to the Sign row
    // S1, and its AGENT_ID leads to BOSS and his PIB.
    dm.tblAgent.insert({{"AGENT_ID", "BOSS"}, {"SIGN_ID", "S0"}, {"PIB", "Старший\bОператор\bІван"}, {"PERS_DOC_TYPE", "1"}, {"HISTORY", "0"}});
    dm.tblAgent.insert({{"AGENT_ID", "A1"}, {"SIGN_ID", "S1"}, {"PIB", "Петренко\bПетро\bПетрович"}, {"POST", "2"},
                        {"PERS_DOC_TYPE", "0"}, {"PERS_DOC_SERIA", "I-АБ"}, {"PERS_DOC_NUM", "123"},
                        {"BIRTHDAY", QDate(1970, 5, 6)}, {"IPN", "1234567890"}, {"HISTORY", "0"}});
    // Every lookup for this operator fails: no Sign row S9, and neither the post nor the document
    // type is known.
    dm.tblAgent.insert({{"AGENT_ID", "A2"}, {"SIGN_ID", "S9"}, {"PIB", "Без\bПідпису\bНіхто"}, {"POST", "7"}, {"PERS_DOC_TYPE", "5"}});
    dm.tblSign.insert({{"SIGN_ID", "S1"}, {"AGENT_ID", "BOSS"}, {"SIGN_DATE", QDateTime(QDate(2004, 2, 3), QTime(10, 0))}});
    const kv::db::Table agents(dm.dbKVELOR, "Agent"), signs(dm.dbKVELOR, "Sign");
    QStringList lines;
    GetAgentRekv(lines, row("select * from Agent where AGENT_ID='A1'"), agents, signs);
    // Stops the test on a wrong count, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 3), QStringList({"Прізвище, ім'я та по-батькові: Петренко Петро Петрович",
                                            "Посада: Керівник навчального закладу",
                                            "Персональний документ: свідоцтво про народження, серія I-АБ, номер 123"}));
    EXPECT_TRUE(lines[3].startsWith("Дата народження: ")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "Податковий номер: 1234567890");
    EXPECT_EQ(lines[5], "Хто підписав оператора: Старший Оператор Іван");
    // Only the beginning and the year are compared, which leaves the format of the date open.
    EXPECT_TRUE(lines[6].startsWith("Дата підпису: ") && lines[6].contains("2004")) << lines[6].toStdString();
    // An unknown post and document type, a signature that is not there.
    GetAgentRekv(lines, row("select * from Agent where AGENT_ID='A2'"), agents, signs);
    // The unknown post and the missing signature drop their lines, while the unknown document type
    // still leaves its heading with nothing after it.
    EXPECT_EQ(lines, QStringList({"Прізвище, ім'я та по-батькові: Без Підпису Ніхто", "Персональний документ: "}));
}

TEST_F(Nodes, HistoryOfReceivedVersions) {
    // The dates run against the order of the ids: S3 is the highest id, but S2 has the latest
    // date. Choosing by id would therefore give a different result for K2.
    sign("S1", "2004-01-01 10:00");
    sign("S2", "2004-03-01 10:00");
    sign("S3", "2004-02-01 10:00");
    // K1: two signed versions arrived current and an unsigned one: the unsigned one is current.
    // K2: signed only: the one signed last (S2 is later than S3 though its id sorts first).
    // K3: unsigned only: its History stays as it came.
    for (const auto& [key, signId, history] : std::vector<std::tuple<QString, QString, QString>>{
             {"K1", "S1", "0"}, {"K1", "S3", "0"}, {"K1", "Null", "1"}, {"K2", "S2", "0"}, {"K2", "S3", "0"}, {"K3", "Null", "1"}})
        dm.tblAgent.insert({{"AGENT_ID", key}, {"SIGN_ID", signId}, {"HISTORY", history}});
    // History is not given and stays NULL. Like K3, this is a single unsigned version, so
    // SetLastAgentNode must leave it as it is.
    dm.tblNode.insert({{"Node_Id", "N1"}, {"Sign_id", "Null"}});
    for (const char* key : {"K1", "K2", "K3"}) SetLastAgentNode(dm.dbKVELOR, AgentVersions(), key);
    SetLastAgentNode(dm.dbKVELOR, NodeVersions(), "N1");
    QSqlQuery q = dm.dbKVELOR.exec("select AGENT_ID||'/'||SIGN_ID||'='||HISTORY from Agent order by AGENT_ID, SIGN_ID");
    QStringList got;
    while (q.next()) got << q.value(0).toString();
    // K1/Null goes from 1 to 0 and pushes both signed versions to 1. For K2, S2 of 1 March beats
    // S3 of 1 February. K3 keeps its 1 although no other version exists.
    EXPECT_EQ(got, QStringList({"K1/Null=0", "K1/S1=1", "K1/S3=1", "K2/S2=0", "K2/S3=1", "K3/Null=1"}));
    EXPECT_EQ(histories("Node", "Node_Id"), QStringList({"N1=<null>"}));
    EXPECT_EQ(CurrentVersionSignId(dm.dbKVELOR, AgentVersions(), "K1"), "Null");
    EXPECT_EQ(CurrentVersionSignId(dm.dbKVELOR, AgentVersions(), "K2"), "S2");
    // A key without any version gives an empty string, which differs from the "Null" of an
    // unsigned version.
    EXPECT_EQ(CurrentVersionSignId(dm.dbKVELOR, AgentVersions(), "K9"), "");
}

TEST_F(Nodes, UnsignedCopyOfASignedVersion) {
    dm.tblNode.insert({{"Node_Id", "N1"}, {"Sign_id", "S1"}, {"Node_Name", "Центр"}, {"Region_id", "05"}, {"History", "0"}});
    // Copies the version named by its sign id into a new row with Sign_id "Null". With S7, which
    // does not exist, there is nothing to copy and the result is false.
    ASSERT_TRUE(AppendUnsignedVersion(dm.dbKVELOR, NodeVersions(), "N1", "S1"));
    EXPECT_FALSE(AppendUnsignedVersion(dm.dbKVELOR, NodeVersions(), "N1", "S7"));
    const QSqlRecord copy = row("select * from Node where Node_Id='N1' and Sign_id='Null'");
    EXPECT_EQ(copy.value("Node_Name").toString(), "Центр");
    EXPECT_EQ(copy.value("Region_id").toString(), "05");
    // The copy is a current version. What becomes of the signed original's own History is not
    // checked here.
    EXPECT_EQ(copy.value("History").toString(), "0");
}

} // namespace
