#include "dmudata_fixture.h"

#include "platform/db/transaction.h"
#include "platform/system/error.h"

using namespace kv::core;

TEST_F(DataModuleTest, CreatedTablesHaveTheirKeysAndNamedIndexes) {
    struct Want { QString table; int fields; QStringList indexes; };
    const Want want[] = {{"Node", 14, {"Pr"}},   {"AGENT", 15, {"Pr"}},   {"Sign", 5, {"Pr"}},     {"School", 22, {"Pr"}},
                         {"Faculty", 6, {"Pr"}}, {"Groups", 4, {"Pr"}},   {"Qual", 4, {"Pr"}},     {"Request", 19, {"Pr", "s_id"}},
                         {"Anketa", 19, {"Pr", "A_id"}}, {"Pkcont", 5, {"Pr"}}, {"Pack", 7, {"Pr"}}, {"Okr", 3, {"Pr"}},
                         {"NZTyp", 2, {"Pr"}},   {"NZtypokr", 2, {"Pr"}}};
    for (const auto& w : want) {
        const auto& def = dm.dbKVELOR.tableDef(w.table);
        EXPECT_EQ(def.fields.size(), w.fields) << w.table.toStdString();
        QStringList names;
        for (const auto& ix : def.indexes) names << ix.name;
        EXPECT_EQ(names, w.indexes) << w.table.toStdString();
    }
    EXPECT_EQ(dm.dbKVELOR.tableDef("Anketa").index("A_id")->fields, (QStringList{"anketa_id", "request_id", "update_id", "update_time"}));
    EXPECT_EQ(dm.dbKVELOR.tableDef("NZtypokr").primaryIndex()->fields, (QStringList{"NZtyp_id", "okr_id"}));
    EXPECT_EQ(column("select name from sqlite_schema where type='index' and name like '%.%' order by name"),
              (QStringList{"Anketa.A_id", "Request.s_id"}));
    EXPECT_EQ(column("select name from pragma_table_info('Request') where pk>0 order by pk"),
              (QStringList{"Request_id", "Update_id", "Update_time"}));
    EXPECT_FALSE(dm.CreateTableIfMissing("tblRequest"));
    EXPECT_EQ(schema::IndexTable().size(), 16);
    EXPECT_EQ(schema::DisplayLabel("request", "Pack_out"), "№ пакету");
    EXPECT_EQ(schema::SignFields(schema::SignQuery::Anketa).size(), 15);
    EXPECT_EQ(schema::SignFields(schema::SignQuery::AnketaWithoutHostel).size(), 14);
    EXPECT_EQ(schema::SignFields(schema::SignQuery::Request).size(), 16);
}

TEST_F(DataModuleTest, ReindexAddsMissingIndexesAndSkipsMissingTables) {
    dm.dbKVELOR.exec("DROP INDEX \"Anketa.A_id\"");
    dm.dbKVELOR.dropTable("Pack");
    dm.ReindexTables();
    EXPECT_EQ(column("select count(*) from sqlite_schema where name='Anketa.A_id'"), QStringList{"1"});
    EXPECT_FALSE(dm.dbKVELOR.hasTable("Pack"));
    EXPECT_TRUE(dm.CreateTableIfMissing("tblPack"));
    EXPECT_NO_THROW(dm.ReindexTables());
}

TEST_F(DataModuleTest, PhotoBytesRoundTrip) {
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 4096; ++i) jpeg.append(char((i * 131 + 7) & 0xFF));
    jpeg.append(QByteArray("\0\xFF\xD9", 3));
    dm.tblAnketa.insert({{"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", OpenUpdateTime()}, {"Anketa_id", "A1"},
                         {"Photo", jpeg}});
    EXPECT_EQ(dm.tblAnketa.firstInRange({"R1"})->value("Photo").toByteArray(), jpeg);
    EXPECT_EQ(dm.tblA_id.firstInRange({"A1"})->value("Photo").toByteArray(), jpeg);
    EXPECT_EQ(dm.tblA_id.firstInRange({"A1"})->indexOf("HostelNumber"), -1);
    EXPECT_EQ(dm.tblAnketa.firstInRange({"R1"})->value("Update_time").toDateTime(), OpenUpdateTime());
    EXPECT_EQ(column("select Update_time from Anketa"), QStringList{"9999-12-31 00:00:00"});
}

TEST_F(DataModuleTest, DictionaryLookupsReadTheTables) {
    dm.tblOkr.insert({{"Okr_id", 2}, {"Okr_name", "Атестат про повну загальну середню освіту"}, {"Short_name", "Атестат"}});
    dm.tblFaculty.insert({{"School_id", 10}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Фізичний"}});
    dm.tblNZtypokr.insert({{"NZtyp_id", 1}, {"Okr_id", 2}});
    dm.tblNZtypokr.insert({{"NZtyp_id", 1}, {"Okr_id", 7}});
    EXPECT_EQ(OkrName("2"), "Атестат про повну загальну середню освіту");
    EXPECT_EQ(OkrShortName("2"), "Атестат");
    EXPECT_EQ(OkrName("3"), "");
    EXPECT_THROW(OkrName("x"), kv::KvError);
    EXPECT_EQ(GetFacultyName("10", "F1"), "Фізичний");
    EXPECT_EQ(GetFacultyName("10", "F2"), "???");
    const auto rows = dm.tblNZtypokr.range({1});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("Okr_name").toString(), "Атестат про повну загальну середню освіту");
    EXPECT_EQ(rows[1].value("Okr_name").toString(), "");
    dm.Close();
    EXPECT_EQ(GetDictLookup(), nullptr);
}

TEST_F(DataModuleTest, ItemListsAndRowTestsBindTheirValues) {
    dm.tblGroup.insert({{"School_id", 1}, {"Faculty_id", "F"}, {"Group_id", "1"}, {"Group_name", "Б"}});
    dm.tblGroup.insert({{"School_id", 1}, {"Faculty_id", "F"}, {"Group_id", "2"}, {"Group_name", "А'1"}});
    QStringList items{"old"};
    dm.getitems(items, "select Group_name from Groups where School_id=:S order by Group_name", {{"S", 1}});
    EXPECT_EQ(items, (QStringList{"А'1", "Б"}));
    dm.getitems(items, "select Group_name from Groups where School_id=:S", {{"S", 2}});
    EXPECT_TRUE(items.isEmpty());
    EXPECT_TRUE(dm.QueryHasRows("select 1 from Groups where Group_name=:g", {{"g", "А'1"}}));
    EXPECT_FALSE(dm.QueryHasRows("select 1 from Groups where Group_name=:g", {{"g", "' or '1'='1"}}));
    EXPECT_THROW(dm.getitems(items, "select nothing from nowhere"), kv::KvError);
}

TEST_F(DataModuleTest, DataSourcesAndSecondViews) {
    EXPECT_EQ(dm.dsRequest.DataSet, &dm.tblRequest);
    EXPECT_EQ(dm.dataOkr.DataSet, &dm.tblOkr);
    EXPECT_EQ(dm.TableByComponent("tblA_id"), &dm.tblA_id);
    EXPECT_EQ(dm.tblA_id.indexFields().first(), "anketa_id");
    EXPECT_EQ(dm.tblSchool.Filter, "history='0'");
    EXPECT_FALSE(dm.tblSchool.Filtered);
    EXPECT_EQ(dm.qryGetNodeAgents.line(2), "order by pib collate CP1251");
    dm.tblNode.insert({{"Node_Id", "N1"}, {"Sign_id", "Null"}, {"Node_status", "0"}, {"History", "0"}, {"Node_Name", "Вузол"}});
    dm.qryGetCurrentNode.open();
    ASSERT_EQ(dm.qryGetCurrentNode.rowCount(), 1);
    EXPECT_EQ(dm.qryGetCurrentNode.current()->value(0).toString(), "N1");
}
