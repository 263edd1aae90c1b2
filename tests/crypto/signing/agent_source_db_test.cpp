#include "crypto/signing/agent_source_db.h"

#include "core/dmudata.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::crypto;

TEST(DatabaseAgentSource, ReadsTheOperatorRowsWithBoundValues) {
    QTemporaryDir dir;
    kv::core::TdmData dm;
    dm.Open(dir.path());
    dm.CreateTableIfMissing("tblAgent");
    dm.CreateTableIfMissing("tblNode");
    auto agent = [&](const char* id, const char* sign, const char* node, const char* pib, const char* history) {
        dm.tblAgent.insert({{"AGENT_ID", id}, {"SIGN_ID", sign}, {"NODE_ID", node}, {"PIB", QString::fromUtf8(pib)},
                            {"PUBLIC_KEY", QString(256, 'A')}, {"HISTORY", history}});
    };
    agent("AG1", "S1", "NODE1", "Петренко", "1");
    agent("AG1", "S2", "NODE1", "Петренко", "0");
    agent("AG2", "Null", "NODE1", "Антоненко", "0");
    agent("AG3", "S3", "NODE1", "Бойко", "0");
    agent("AG4", "S4", "NODE2", "Власенко", "0");
    agent("O'X", "S5", "NODE1", "Quote", "0");
    agent("AG6", "S6", "NODE1", "Ґудзь", "0");
    agent("AG7", "S7", "NODE1", "іваненко", "0");
    dm.tblNode.insert({{"Node_Id", "NODE1"}, {"Sign_id", "N1"}, {"Node_admin", "AG1"}, {"History", "0"}});

    DatabaseAgentSource src(dm.dbKVELOR);
    EXPECT_EQ(src.NodeAdmin("NODE1"), "AG1");
    EXPECT_EQ(src.NodeAdmin("' or 1=1 --"), "");
    const auto ag1 = src.CurrentRowsOfAgent("AG1");
    ASSERT_EQ(ag1.size(), 1u);
    EXPECT_EQ(ag1[0].SignId, "S2");
    const auto signedRows = src.CurrentRowsOfNode("NODE1", true);
    // In Ukrainian letter order, after the Latin "Quote": Бойко, Ґудзь, іваненко, Петренко.
    std::vector<QString> order;
    for (const auto& r : signedRows) order.push_back(r.AgentId);
    EXPECT_EQ(order, (std::vector<QString>{"O'X", "AG3", "AG6", "AG7", "AG1"}));
    const auto unsignedRows = src.CurrentRowsOfNode("NODE1", false);
    ASSERT_EQ(unsignedRows.size(), 1u);
    EXPECT_EQ(unsignedRows[0].AgentId, "AG2");
    ASSERT_TRUE(src.RowByKey("AG1", "S1").has_value());
    EXPECT_EQ(src.RowByKey("AG1", "S1")->History, "1");
    EXPECT_FALSE(src.RowByKey("AG1", "S9").has_value());

    ConnectAgentSourceToDatabase(dm.dbKVELOR);
    EXPECT_EQ(GetAgentSource().NodeAdmin("NODE1"), "AG1");
    DisconnectAgentSource();
    EXPECT_EQ(GetAgentSource().NodeAdmin("NODE1"), "");
    dm.Close();
}
