// The bootstrap against a real program folder: fresh and second starts, the dictionary archive,
// the crash marker, the registry sync, clean-up passes, node rows and the fatal failures.

#include "bootstrap_fixture.h"

#include "core/bootstrap_dictionaries.h"
#include "core/startup.h"
#include "core/mainwindow.h"
#include "platform/system/registry.h"

#include <QFileInfo>
#include <QThread>

using namespace boot_test;
using namespace kv::core;

TEST_F(BootstrapTest, FreshFolderUnpacksCreatesAndAppendsTheNodeRow) {
    writeArchive();
    int wizard = 0, import = 0;
    firstStartHooks().runNodeWizard = [&](TdmData& d) {
        ++wizard;
        d.tblNode.update({{"Node_Name", "Вузол Київ"}}, {"Node_Id"}, {CurrentNodeId});
    };
    firstStartHooks().runSchoolImport = [&](TdmData&, const QString& db) {
        ++import;
        EXPECT_EQ(db, "kvelor");
    };
    const BootstrapResult r = start();
    EXPECT_TRUE(r.completed) << g_messages.join('\n').toStdString();
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    EXPECT_TRUE(r.firstStart);
    EXPECT_EQ(wizard, 1);
    EXPECT_EQ(import, 1);  // the institution table is empty
    EXPECT_EQ(DataDir, QDir(appDir).filePath("DATA"));
    for (const char* f : {"Region.DB", "RSchool.DB", "Okr.DB", "Osv_Dir.DB", "kvelor.sqlite"})
        EXPECT_TRUE(QFileInfo::exists(dataFile(f))) << f;
    // every table the program creates, with its indexes
    for (const auto& t : schema::Tables()) EXPECT_TRUE(dm->dbKVELOR.hasTable(t.def.name)) << t.def.name.toStdString();
    EXPECT_NE(dm->dbKVELOR.tableDef("Request").index("s_id"), nullptr);
    EXPECT_NE(dm->dbKVELOR.tableDef("Anketa").index("A_id"), nullptr);
    // dictionary rows in the database, also of a table the program does not describe
    EXPECT_EQ(column("select REGION_NAME from Region order by REGION_ID"), (QStringList{"Київська", "Львівська"}));
    EXPECT_EQ(column("select NAME from Osv_Dir"), QStringList{"Освіта"});
    EXPECT_EQ(OkrName("2"), "Диплом магістра");
    // the node row
    EXPECT_EQ(CurrentNodeId.size(), 12);
    EXPECT_EQ(column("select Node_Id || '|' || Sign_id || '|' || Node_status || '|' || History from Node"),
              QStringList{CurrentNodeId + "|Null|0|0"});
    EXPECT_EQ(CurrentNodeName, "Вузол Київ");
    EXPECT_EQ(GetNodeCaption(), "Наш вузол: Вузол Київ");
    EXPECT_EQ(ini->readInteger("PARAM", "dbver", 0), 1);
}

TEST_F(BootstrapTest, FirstStartWithoutTheWizardLeavesTheRowUnsignedAndGoesOn) {
    writeArchive();
    const BootstrapResult r = start();
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(CurrentNodeName, kNodeNotSetName);
    EXPECT_EQ(GetNodeCaption(), kNodeNotSetName);
    EXPECT_EQ(column("select Sign_id from Node"), QStringList{"Null"});
}

TEST_F(BootstrapTest, SecondStartLoadsTheCurrentNodeAndLoadsNothingAgain) {
    writeArchive();
    ASSERT_TRUE(start().completed);
    const QString node = CurrentNodeId;
    dm->tblNode.update({{"Node_Name", "Вузол"}, {"Node_admin", "ADMIN0000001"}, {"Region_id", "01"}}, {"Node_Id"}, {node});
    int hooks = 0;
    firstStartHooks().runNodeWizard = [&](TdmData&) { ++hooks; };
    firstStartHooks().runSchoolImport = [&](TdmData&, const QString&) { ++hooks; };
    CurrentNodeId.clear();
    const BootstrapResult r = start();
    EXPECT_TRUE(r.completed);
    EXPECT_FALSE(r.firstStart);
    EXPECT_EQ(hooks, 0);
    EXPECT_TRUE(r.loadedDictionaries.isEmpty()) << r.loadedDictionaries.join(',').toStdString();
    EXPECT_EQ(CurrentNodeId, node);
    EXPECT_EQ(CurrentNodeName, "Вузол");
    EXPECT_EQ(NodeAdmin, "ADMIN0000001");
    EXPECT_EQ(RegionId, "01");
    EXPECT_EQ(column("select count(*) from Node"), QStringList{"1"});
}

TEST_F(BootstrapTest, ADictionaryEntryThatDiffersIsExtractedAndLoadedAgain) {
    tables["RSchool.DB"].rows.removeAt(1);  // no row for the sync to delete: the table stays as loaded
    writeArchive();
    ASSERT_TRUE(start().completed);
    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList loaded;
    };
    const std::vector<Case> cases = {
        {"same time and size", [] {}, {}},
        {"entry time", [&] { writeArchive({{"RSchool.DB", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6))}}); }, {"RSchool"}},
        // Paradox files grow by blocks: enough rows for one more
        {"entry size", [&] {
             for (int i = 3; i < 40; ++i) tables["Okr.DB"].rows << QVariantList{i, "Диплом", "д."};
             writeArchive({{"RSchool.DB", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6))}});
         }, {"Okr"}},
        {"file missing", [&] { QFile::remove(dataFile("Ministry.DB")); }, {"Ministry"}},
        // the region table is not one of the compared dictionaries: unpacked only when missing
        {"region changed", [&] {
             tables["Region.DB"].rows << QVariantList{"03", "Одеська"};
             writeArchive({{"RSchool.DB", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6))}});
         }, {}},
    };
    for (const auto& c : cases) {
        c.change();
        const BootstrapResult r = start();
        EXPECT_TRUE(r.completed) << c.what;
        EXPECT_EQ(r.loadedDictionaries, c.loaded) << c.what << ": " << r.loadedDictionaries.join(',').toStdString();
    }
    EXPECT_EQ(column("select count(*) from Okr"), QStringList{"39"});
    EXPECT_EQ(column("select count(*) from Region"), QStringList{"2"});
    // the file in DATA carries the entry's time
    EXPECT_EQ(QFileInfo(dataFile("RSchool.DB")).lastModified(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6)));
}

TEST_F(BootstrapTest, ADictionaryRowChangedInTheDatabaseIsLoadedAgain) {
    writeArchive();
    ASSERT_TRUE(start().completed);
    EXPECT_FALSE(DictionaryRowsChanged(*dm, "RSchool"));
    // the second start's sync deletes the registry row with History "4": that changes the table too
    ASSERT_TRUE(start().completed);
    EXPECT_TRUE(DictionaryRowsChanged(*dm, "RSchool"));
    dm->dbKVELOR.exec("update Speciality set NAME='змінено'");
    EXPECT_TRUE(DictionaryRowsChanged(*dm, "Speciality"));
    const BootstrapResult r = start();
    EXPECT_TRUE(r.loadedDictionaries.contains("Speciality"));
    EXPECT_TRUE(r.loadedDictionaries.contains("RSchool"));
    EXPECT_EQ(column("select NAME from Speciality"), QStringList{"Право"});
    // a changed table outside the compared ones keeps the program's rows
    dm->dbKVELOR.exec("update Region set REGION_NAME='Київ' where REGION_ID='01'");
    EXPECT_FALSE(start().loadedDictionaries.contains("Region"));
    EXPECT_EQ(column("select REGION_NAME from Region where REGION_ID='01'"), QStringList{"Київ"});
}

TEST_F(BootstrapTest, ReindexRunsOnlyAfterAnUncleanEnd) {
    writeArchive();
    option->SuccTerminated = false;  // also on a fresh folder: missing tables are created, not fatal
    BootstrapResult r = start();
    EXPECT_TRUE(r.completed) << g_messages.join('\n').toStdString();
    EXPECT_TRUE(r.reindexed);
    EXPECT_EQ(captions, QStringList{"ReIndex"});
    // an index lost from the catalogue is added again by the reindexing
    dm->dbKVELOR.exec("drop index \"Anketa.A_id\"");
    r = start();
    EXPECT_TRUE(r.reindexed);
    EXPECT_TRUE(dm->dbKVELOR.exec("select 1 from sqlite_schema where name='Anketa.A_id'").next());
    captions.clear();
    option->SuccTerminated = true;
    r = start();
    EXPECT_FALSE(r.reindexed);
    EXPECT_TRUE(captions.isEmpty());
}

TEST_F(BootstrapTest, InstitutionsFollowTheRegistry) {
    writeArchive();
    ASSERT_TRUE(start().completed);
    auto& s = dm->tblSchool;  // of this start's module only
    s.insert({{"School_id", 100}, {"School_date", QDate(2000, 1, 1)}, {"Nname", "Локальна назва"}, {"History", "0"},
              {"Resp_phone", "довгий телефон 1234567890"}});
    s.insert({{"School_id", 102}, {"School_date", QDate(2000, 1, 1)}, {"Nname", "Друга"}, {"History", "0"}});
    s.insert({{"School_id", 200}, {"School_date", QDate(2000, 1, 1)}, {"History", "1"}});
    s.insert({{"School_id", 201}, {"School_date", QDate(2000, 1, 1)}});  // History null
    s.insert({{"School_id", 202}, {"School_date", QDate(2000, 1, 1)}, {"Nname", "Не в реєстрі"}, {"History", "0"}});
    ASSERT_TRUE(start().completed);
    EXPECT_EQ(column("select School_id from School order by School_id"), (QStringList{"100", "102", "201", "202"}));
    EXPECT_EQ(column("select School_id from RSchool order by School_id"), (QStringList{"100", "102"}));
    // all 21 fields after School_id from the registry, the date included
    const auto row = dm->tblSchool.locate({"School_id"}, {100});  // a new module since the inserts
    ASSERT_TRUE(row);
    const QVariantList reg = registryRow(100, "Школа", "0", QDate(2021, 5, 6));
    const auto& fields = schema::FindTable("School")->def.fields;
    for (int i = 1; i < fields.size(); ++i)
        EXPECT_EQ(row->value(fields[i].name).toString(), reg[i].toString()) << fields[i].name.toStdString();
    // a registry row without History leaves the institution current
    EXPECT_EQ(column("select Nname || History from School where School_id=102"), QStringList{"Без історії0"});
    EXPECT_EQ(column("select Nname from School where School_id=202"), QStringList{"Не в реєстрі"});
}

TEST_F(BootstrapTest, PastedInstitutionKeepsBothRowsAcrossStarts) {
    writeArchive();
    ASSERT_TRUE(start().completed);
    // a copy pasted into another district: a second current row of the same number
    dm->tblSchool.insert({{"School_id", 100}, {"School_date", QDate(2000, 1, 1)}, {"Nname", "Локальна"}, {"History", "0"}});
    dm->tblSchool.insert({{"School_id", 100}, {"School_date", QDate(2026, 3, 4)}, {"Nname", "Локальна"},
                          {"District_id", "D2"}, {"History", "0"}});
    dm->tblSchool.insert({{"School_id", 102}, {"School_date", QDate(2000, 1, 1)}, {"Nname", "Друга"}, {"History", "0"}});
    const QStringList before = column("select School_date || '|' || coalesce(District_id,'') || '|' || Nname from School "
                                      "where School_id=100 order by School_date");
    ASSERT_EQ(before.size(), 2);
    ASSERT_TRUE(start().completed);
    ASSERT_TRUE(start().completed);
    EXPECT_EQ(column("select School_date || '|' || coalesce(District_id,'') || '|' || Nname from School "
                     "where School_id=100 order by School_date"),
              before);
    // one current row still follows the registry
    EXPECT_EQ(column("select Nname || History from School where School_id=102"), QStringList{"Без історії0"});
}

TEST_F(BootstrapTest, OrphansAndNullDefaultsSpareSignedVersions) {
    writeArchive();
    ASSERT_TRUE(start().completed);
    const QDateTime t(QDate(2022, 2, 3), QTime(4, 5, 6));
    dm->tblFaculty.insert({{"School_id", 1}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}});
    dm->tblSign.insert({{"SIGN_ID", "S1"}, {"AGENT_ID", "A1"}});
    auto request = [&](const char* id, const char* faculty, const QVariant& sign) {
        dm->tblRequest.insert({{"Request_id", id}, {"Update_id", 1}, {"Update_time", t}, {"School_id", 1}, {"Faculty_id", faculty},
                               {"Sign_id", sign}, {"History", "0"}});
        dm->tblAnketa.insert({{"Request_id", id}, {"Update_id", 1}, {"Update_time", t}, {"Anketa_id", QString(id) + "A"},
                              {"Pib", "Особа"}, {"History", "0"}});
    };
    request("R1", "F1", {});     // faculty exists
    request("R2", "F9", {});     // faculty gone
    request("R3", "F9", "S1");   // signed: its text covers Faculty_id
    request("R4", "F9", "S404"); // a Sign_id without a Sign row is no signature
    dm->tblPackContent.insert({{"Node_id", "N"}, {"Pack_num", 1}, {"Request_id", "R1"}, {"Update_id", 1}, {"Update_time", t}});
    dm->tblPackContent.insert({{"Node_id", "N"}, {"Pack_num", 1}, {"Request_id", "R1"}, {"Update_id", 2}, {"Update_time", t}});
    ASSERT_TRUE(start().completed);
    EXPECT_EQ(column("select Request_id || '=' || coalesce(Faculty_id, '-') from Request order by 1"),
              (QStringList{"R1=F1", "R2=-", "R3=F9", "R4=-"}));
    EXPECT_EQ(column("select Update_id from Pkcont"), QStringList{"1"});
    EXPECT_EQ(column("select Anketa_id || '=' || coalesce(Payment, '-') || coalesce(Dp_class, '-') from Anketa order by 1"),
              (QStringList{"R1A=00", "R2A=00", "R3A=--", "R4A=00"}));
}

TEST_F(BootstrapTest, OldLayoutsOfTheProgramsTablesAreUpgraded) {
    writeArchive();
    auto& d = openPlain();
    auto& db = d.dbKVELOR;
    db.exec("create table AGENT (AGENT_ID VARCHAR(12), SIGN_ID VARCHAR(12), NODE_ID VARCHAR(12), PERS_DOC_TYPE VARCHAR(1), "
            "PERS_DOC_SERIA VARCHAR(10), PERS_DOC_NUM VARCHAR(10), BIRTHDAY TIMESTAMP, IPN VARCHAR(10), SEX VARCHAR(1), "
            "PIB VARCHAR(80), POST VARCHAR(1), PUBLIC_KEY VARCHAR(240), CREATED TIMESTAMP, EXPIRED TIMESTAMP, "
            "primary key (AGENT_ID, SIGN_ID))");
    db.exec("insert into AGENT (AGENT_ID, SIGN_ID, PIB, PUBLIC_KEY) values ('A1','S1','Оператор','ABCDEF'), ('A2','S2','Другий','01')");
    db.exec("create table Sign (SIGN_ID VARCHAR(12), AGENT_ID VARCHAR(12), SIGN_DATE TIMESTAMP, SIGN_VALUE VARCHAR(128), "
            "PROGRAM_VERSION VARCHAR(4), primary key (SIGN_ID))");
    db.exec("insert into Sign values ('S1','A1','2020-01-01 10:00:00','FF','KV20')");
    db.exec("create table Request (Request_id VARCHAR(12), Update_id INTEGER, Update_time TIMESTAMP, School_id INTEGER, "
            "Sign_id VARCHAR(12), Oper VARCHAR(1), Okr SMALLINT, Certificated DATE, Termin DATE, Graduated DATE, Spec_id VARCHAR(6), "
            "Spec_name VARCHAR(200), Qual_Name VARCHAR(200), Group_name VARCHAR(200), Faculty_id VARCHAR(12), Forma VARCHAR(1), "
            "Note VARCHAR(100), Pack_out INTEGER, History VARCHAR(1), primary key (Request_id, Update_id, Update_time))");
    db.exec("insert into Request (Request_id, Update_id, Update_time, Qual_Name, History) values ('R1',1,'2020-01-01 00:00:00','Інженер','0')");
    db.exec("create table Anketa (Request_id VARCHAR(12), Update_id INTEGER, Update_time TIMESTAMP, Anketa_id VARCHAR(12), "
            "Oper VARCHAR(1), Pib VARCHAR(80), Sex VARCHAR(1), Birthday DATE, Dp_class VARCHAR(2), Pers_doc_type VARCHAR(1), "
            "Pers_doc_seria VARCHAR(10), Pers_doc_num VARCHAR(10), Ipn VARCHAR(10), Photo BLOB, Study_begin DATE, Study_end DATE, "
            "Payment VARCHAR(1), HostelNumber VARCHAR(4), primary key (Request_id, Update_id, Update_time, Anketa_id))");
    QByteArray photo;
    for (int i = 0; i < 256; ++i) photo.append(char(i));
    db.execArgs("insert into Anketa (Request_id, Update_id, Update_time, Anketa_id, Pib, Photo, HostelNumber, Payment) "
                "values ('R1',1,'2020-01-01 00:00:00','AN1','Особа',?,'12','1')",
                {photo});
    db.layoutChanged();

    ASSERT_TRUE(start().completed) << g_messages.join('\n').toStdString();
    auto& live = dm->dbKVELOR;
    EXPECT_EQ(live.tableDef("AGENT").field("PUBLIC_KEY")->type, kv::db::FieldType::Memo);
    EXPECT_EQ(live.tableDef("AGENT").field("PUBLIC_KEY")->size, 240);
    EXPECT_EQ(column("select AGENT_ID || PIB || PUBLIC_KEY || HISTORY from AGENT order by 1"),
              (QStringList{"A1ОператорABCDEF0", "A2Другий010"}));
    EXPECT_EQ(live.tableDef("Sign").field("PROGRAM_VERSION")->size, 6);
    EXPECT_EQ(column("select PROGRAM_VERSION from Sign"), QStringList{"KV20"});
    EXPECT_EQ(live.tableDef("Request").field("Qual_Name")->size, 250);
    EXPECT_EQ(column("select Qual_Name from Request"), QStringList{"Інженер"});
    const auto& anketa = live.tableDef("Anketa");
    EXPECT_EQ(anketa.field("HostelNumber")->size, 50);
    ASSERT_NE(anketa.index("A_id"), nullptr);
    EXPECT_TRUE(live.exec("select 1 from sqlite_schema where name='Anketa.A_id'").next());
    EXPECT_EQ(column("select HostelNumber || History || Payment from Anketa"), QStringList{"1201"});
    EXPECT_EQ(dm->tblAnketa.firstInRange()->value("Photo").toByteArray(), photo);
    EXPECT_FALSE(live.hasTable("TempAnketa"));
    // the layouts are now current: nothing more to do
    EXPECT_FALSE(UpgradeAnketaTable(*dm, "kvelor", "Anketa"));
    EXPECT_FALSE(UpgradeAgentTable(*dm, "KVELOR", "Agent"));
    EXPECT_FALSE(UpgradeSignTable(*dm, "KVELOR", "Sign"));
    EXPECT_FALSE(UpgradeQualNameField(*dm, "KVELOR", "Request"));
}

TEST_F(BootstrapTest, ASignatureTableWithoutProgramVersionIsAnError) {
    writeArchive();
    auto& d = openPlain();
    d.dbKVELOR.exec("create table Sign (SIGN_ID VARCHAR(12), AGENT_ID VARCHAR(12), primary key (SIGN_ID))");
    const BootstrapResult r = start();
    EXPECT_FALSE(r.completed);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages[0].contains("PROGRAM_VERSION"));
    EXPECT_FALSE(dm->dbKVELOR.hasTable("Node"));  // the steps after the failed one are skipped
}

TEST_F(BootstrapTest, PackageTablesAreRebuiltInTheirFolder) {
    const QString work = home.filePath("IMPORT/WORK");
    QDir().mkpath(work);
    QList<kv::db::FieldDef> agent = schemaFields("AGENT");
    agent.removeLast();                 // no HISTORY
    agent[11] = kv::db::alpha("PUBLIC_KEY", 128);  // not a memo
    writeParadox(work + "/pAgent.DB", agent, 2, {{"A1", "S1", "N1", {}, {}, {}, QDateTime(QDate(1980, 1, 2), QTime(0, 0)), {}, {}, "Оператор", {}, "ABC"}});
    QList<kv::db::FieldDef> sign = schemaFields("Sign");
    sign[4] = kv::db::alpha("PROGRAM_VERSION", 4);
    writeParadox(work + "/pSign.DB", sign, 1, {{"S1", "A1", QDateTime(QDate(2020, 1, 1), QTime(1, 2, 3)), "FF", "KV20"}});
    QList<kv::db::FieldDef> anketa = schemaFields("Anketa");
    anketa.removeLast();                           // a package's questionnaires have no History
    anketa[17] = kv::db::alpha("HostelNumber", 4);
    QByteArray photo("\x00\xff\x10jpeg", 7);
    writeParadox(work + "/pAnketa.DB", anketa, 4,
                 {{"R1", 1, QDateTime(QDate(2020, 1, 1), QTime(0, 0)), "AN1", "0", "Особа", "1", QDate(2000, 1, 1), {}, {}, {}, {},
                   {}, photo, {}, {}, "0", "17"}});
    QFile stale(work + "/pAnketa.X02");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    TdmData& d = openPlain();
    EXPECT_TRUE(UpgradeAgentTable(d, work, "pAgent"));
    EXPECT_TRUE(UpgradeSignTable(d, work, "pSign"));
    EXPECT_TRUE(UpgradeAnketaTable(d, work, "pAnketa"));
    EXPECT_FALSE(UpgradeAnketaTable(d, work, "pAnketa"));
    EXPECT_FALSE(UpgradeAgentTable(d, work, "pagent"));

    using PT = kv::paradox::FieldType;
    const auto a = kv::paradox::ParadoxTable::open((work + "/pAgent.DB").toStdString());
    ASSERT_EQ(a.fields().size(), 15u);
    EXPECT_EQ(a.fields()[11].type, PT::Memo);
    EXPECT_EQ(a.fields()[11].size, 250);
    EXPECT_EQ(a.keyFieldCount(), 2);
    ASSERT_EQ(a.rowCount(), 1u);
    EXPECT_EQ(a.row(0)[11].asBytes(), "ABC");
    EXPECT_EQ(a.row(0)[14].asBytes(), "0");
    const auto s = kv::paradox::ParadoxTable::open((work + "/pSign.DB").toStdString());
    EXPECT_EQ(s.fields()[4].size, 6);
    EXPECT_EQ(s.row(0)[4].asBytes(), "KV20");
    const auto q = kv::paradox::ParadoxTable::open((work + "/pAnketa.DB").toStdString());
    ASSERT_EQ(q.fields().size(), 18u);  // History is not added to a package's table
    EXPECT_EQ(q.fields()[17].name, "HostelNumber");
    EXPECT_EQ(q.fields()[17].size, 50);
    EXPECT_EQ(q.row(0)[17].asBytes(), "17");
    EXPECT_EQ(q.row(0)[13].asBytes(), photo.toStdString());
    const QStringList left = QDir(work).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{"pAgent.DB", "pAgent.MB", "pAgent.PX", "pAnketa.DB", "pAnketa.MB", "pAnketa.PX", "pSign.DB",
                                 "pSign.PX"}));
    EXPECT_FALSE(QFileInfo::exists(dataFile("TempAnketa.DB")));
}

TEST_F(BootstrapTest, FatalFailuresThrowWithTheirMessage) {
    // no region table and no archive
    try {
        start();
        FAIL() << "no error";
    } catch (const FatalStartupError& e) {
        EXPECT_EQ(e.message(), "Відсутній файл " + appDir + "/dovidnyk.zip!");
    }
    // the ini file cannot be written
    writeArchive();
    kv::sys::IniFile blocked(home.filePath("nodir/sub/kvelor.ini"));
    IniFile = &blocked;
    try {
        start();
        FAIL() << "no error";
    } catch (const FatalStartupError& e) {
        EXPECT_EQ(e.message(), kOkrOutdated);
    }
    IniFile = ini.get();
    // the database cannot be opened
    dm.reset();
    QFile::remove(dataFile("kvelor.sqlite"));
    QDir().mkpath(dataFile("kvelor.sqlite"));
    EXPECT_THROW(start(), FatalStartupError);
    EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(BootstrapTest, AMissingSpecialityTableAsksTheApplicationToEnd) {
    tables.erase("Speciality.DB");
    writeArchive();
    const BootstrapResult r = start();
    EXPECT_TRUE(r.endRequested);
    EXPECT_FALSE(r.completed);
    ASSERT_EQ(g_messages.size(), 2);
    EXPECT_EQ(g_messages[0], kSpecialityMissing);
    EXPECT_TRUE(g_messages[1].contains("Speciality"));
}

TEST_F(BootstrapTest, NodeCaptionAndClearedNodeFields) {
    struct Case { const char* name; const char* caption; };
    for (const Case& c : {Case{"Вузол", "Наш вузол: Вузол"}, Case{"? Даний вузол - ще не заданий", "? Даний вузол - ще не заданий"},
                          Case{"", "Наш вузол: "}}) {
        CurrentNodeName = QString::fromUtf8(c.name);
        EXPECT_EQ(GetNodeCaption(), QString::fromUtf8(c.caption));
    }
    kv::db::FieldValues row = {{"Node_Name", "Вузол"}, {"node_email", "a@b"}, {"Region_id", "01"}};
    ClearNodeFields(row);
    ASSERT_EQ(row.size(), 8);
    EXPECT_EQ(row[0].second.toString(), "Вузол");
    for (int i = 1; i < row.size(); ++i) EXPECT_TRUE(row[i].second.isNull()) << row[i].first.toStdString();
    EXPECT_EQ(row[3].first, "Node_Phones");
}

// Through the start-up: a fatal failure shows its own message and the exit code is 1.
TEST_F(BootstrapTest, StartUpEndsWithExitCodeOneOnAFatalFailure) {
    QTemporaryDir registry;
    kv::sys::setRegistryRoot(registry.path());
    qputenv("KVELOR_HOME", appDir.toUtf8());
    startupHooks() = StartupHooks{};
    RegisterDataModule();
    kv::core::Option = nullptr;  // the start-up makes and frees its own
    StartupResult r = RunStartup();
    std::unique_ptr<TfmMainKVELOR> main(r.mainWindow);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(g_messages, QStringList{"Відсутній файл " + appDir + "/dovidnyk.zip!"});
    main.reset();
    RunShutdown();
    EXPECT_EQ(DataModule(), nullptr);
    // with the archive the same start-up makes the data module
    g_messages.clear();
    writeArchive();
    r = RunStartup();
    main.reset(r.mainWindow);
    EXPECT_EQ(r.exitCode, 0) << g_messages.join('\n').toStdString();
    EXPECT_TRUE(r.dataModuleReady);
    ASSERT_NE(DataModule(), nullptr);
    EXPECT_FALSE(DataModule()->tblNode.isEmpty());
    main.reset();
    RunShutdown();
    startupHooks() = StartupHooks{};
    qunsetenv("KVELOR_HOME");
    kv::sys::setRegistryRoot({});
    kv::core::Option = option.get();
    kv::core::IniFile = ini.get();
}
