// The chain of trust over a hierarchy signed with generated keys: what travels, where the
// recursion stops, and the boxes a broken chain shows, in order.

#include "exchange_fixture.h"

#include "exchange/trustchain.h"

#include <gtest/gtest.h>

using namespace kv::exchange;
using namespace kv::exchange::test;

class TrustChain : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        kv::sys::setMessageHook(RecordBox);
        work = QDir(f.Path()).filePath("EXPORT/WORK");
        QDir().mkpath(work);
    }
    void TearDown() override { kv::sys::setMessageHook(nullptr); }

    struct Tables {
        PTableFile sign, node, agent;
        std::vector<bool> progress;
        ChainTables chain;
        Tables(ProgramFolder& f, const QString& work)
            : sign(work, PTable::Sign), node(work, PTable::Node), agent(work, PTable::Agent),
              chain{f.Db(), sign, node, agent, [this](bool shown) { progress.push_back(shown); }} {}
        std::array<qint64, 3> counts() const { return {sign.RowCount(), node.RowCount(), agent.RowCount()}; }
    };

    ProgramFolder f;
    QString work;
};

TEST_F(TrustChain, RootSignedByItsOwnOperatorEnds) {
    f.AddOperator(ProgramFolder::kRegionAdmin, ProgramFolder::kRegion, "Обласний\bОператор\bОдин", ProgramFolder::kRegionAdmin);
    f.AddNode(ProgramFolder::kRegion, {}, "Обласний центр", ProgramFolder::kRegionAdmin, ProgramFolder::kRegionAdmin);
    Tables t(f, work);
    EXPECT_TRUE(CopyNodeChain(t.chain, ProgramFolder::kRegion));
    EXPECT_EQ(t.counts(), (std::array<qint64, 3>{2, 1, 1}));
    // Copied already: true at once, nothing appended.
    EXPECT_TRUE(CopyNodeChain(t.chain, ProgramFolder::kRegion));
    EXPECT_TRUE(CopyAgentChain(t.chain, ProgramFolder::kRegionAdmin));
    EXPECT_EQ(t.counts(), (std::array<qint64, 3>{2, 1, 1}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TrustChain, ThreeLevelsAndAnOperatorWithTwoCurrentRows) {
    f.BuildHierarchy();
    // A second current row of the institution's operator, signed by the district's.
    f.Dm().tblAgent.insert({{"AGENT_ID", ProgramFolder::kSchoolAdmin}, {"SIGN_ID", "Null"}, {"NODE_ID", ProgramFolder::kSchoolNode},
                            {"PIB", "Шкільний\bОператор\bТри"}, {"PUBLIC_KEY", f.KeyOf(ProgramFolder::kSchoolAdmin).publicKey},
                            {"HISTORY", "0"}});
    f.SignOperatorRow(ProgramFolder::kSchoolAdmin, "Null", ProgramFolder::kDistrictAdmin);
    Tables t(f, work);
    EXPECT_TRUE(CopyNodeChain(t.chain, ProgramFolder::kSchoolNode));
    EXPECT_EQ(t.counts(), (std::array<qint64, 3>{7, 3, 4}));
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();
}

TEST_F(TrustChain, BrokenChainsShowTheirBoxesInOrder) {
    struct Case {
        const char* name;
        const char* sql;  // what breaks the hierarchy
        bool fromNode;    // start at the institution node, else at the district's operator
        QStringList boxes;
        int progressToggles;
    };
    const Case cases[] = {
        {"a node whose only current row is unsigned", "update Node set Sign_id='Null' where Node_Id='SCHOOL000001'", true,
         {"Не знайдено підпис вузла !"}, 0},
        {"an operator whose current row is unsigned", "update AGENT set SIGN_ID='Null' where AGENT_ID='DADMIN000001'", false,
         {"Не знайдено підпис оператора Районний Оператор Два"}, 0},
        {"an operator record changed after signing", "update AGENT set PIB='Інший' where AGENT_ID='DADMIN000001'", true,
         {"Підпис оператора \"Інший\" не відповідає дійсності", "Не знайдено підпис вузла Школа №1!"}, 2},
        {"a node record changed after signing", "update Node set Node_Name='Інша' where Node_Id='SCHOOL000001'", true,
         {"Підпис вузла \"Інша\" не відповідає дійсності"}, 0},
        {"a parent without a current row", "update Node set History='1' where Node_Id='REGION000001'", true,
         {"Не знайдено підпис вузла !", "Не знайдено вузол оператора Обласний Оператор Один!",
          "Не знайдено підпис оператора Районний Оператор Два", "Не знайдено підпис вузла Школа №1!"},
         2},
    };
    f.BuildHierarchy();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        kv::db::Transaction tr(f.Db());
        f.Db().exec(QString::fromUtf8(c.sql));
        Tables t(f, work);
        EXPECT_FALSE(c.fromNode ? CopyNodeChain(t.chain, ProgramFolder::kSchoolNode)
                                : CopyAgentChain(t.chain, ProgramFolder::kDistrictAdmin));
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(int(t.progress.size()), c.progressToggles);
    }
}
