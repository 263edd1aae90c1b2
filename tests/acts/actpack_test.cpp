// Signing acts and forming acts packages at an institution node: the signed text, the schemes,
// the chain of signers, the failures that must leave acts unsigned or unsent, and the package
// file read back by independent readers.

#include "acts_fixture.h"

#include "../platform/paradox/child_process.h"
#include "acts/actpack.h"
#include "acts/actsign.h"
#include "crypto/component/Cryptography.h"
#include "crypto/records/package_sign_source.h"
#include "exchange/recordcopy.h"
#include "platform/paradox/paradox_table.h"
#include "platform/text/qt_text.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kv::acts;
using namespace kv::acts::test;
using kv::exchange::test::BoxTexts;
using kv::exchange::test::Boxes;
using kv::exchange::test::TestFormingUi;

namespace {

QStringList run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAll()).split('\n', Qt::SkipEmptyParts);
}

QByteArray bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class ActPack : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        kv::sys::setMessageHook(kv::exchange::test::RecordBox);
        f.BuildHierarchy();
        f.AddInstitution();
        f.SetHead("Директор", "Коваль\bОлена\bОлегівна", "Ліцей №7 м. Києва");
        f.EnsureTables();
        dp = std::make_unique<TdmActsDataPath>(f.Db());
    }
    void TearDown() override { kv::sys::setMessageHook(nullptr); }
    QStringList column(const QString& sql) {
        QStringList out;
        QSqlQuery q = f.Db().exec(sql);
        while (q.next()) out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }
    QString exportPath(const QString& name) { return QDir(kv::core::ExportDir).filePath(name); }

    ActsFolder f;
    std::unique_ptr<TdmActsDataPath> dp;
};

TEST(ActSignText, SchemeByVersionTag) {
    const struct {
        const char* tag;
        bool current;
    } cases[] = {{"KV2061", true}, {"QZ2002", true}, {"KV2000", true}, {"KV1999", false}, {"QZ2001", false},
                 {"XY2061", false}, {"", false}, {"KV", false}, {"kv2061", false}};
    for (const auto& c : cases) EXPECT_EQ(IsNewSignScheme(c.tag), c.current) << c.tag;
}

TEST_F(ActPack, TextOfAnActWithThreeDocumentsByHand) {
    const QChar b(8);
    f.AddAct("ACT000000001", 1, 0, QDateTime(QDate(2005, 3, 1), QTime(9, 5, 7)));
    f.Db().exec("update RetOrder set School_Name_R='Ліцей', School_Person_FIO='Коваль', Sign_id='SIGNED000001', Pack_ID='PACK00000001'");
    f.AddDoc("ACT000000001", "DOC000000003", "Бойко" + QString(b) + "І.В.", "Брак");
    f.AddDoc("ACT000000001", "DOC000000001", "Антонюк" + QString(b) + "О.", "");
    f.AddDoc("ACT000000001", "DOC000000002", "Іванов" + QString(b) + "П.П.", "Помилка");
    QString message;
    QByteArray text;
    ASSERT_TRUE(BuildActSignText(f.Db(), "ACT000000001", message, text));
    const QString expected = QStringLiteral("RACT00000000101.03.2005 09:05:0717ЛіцейКоваль") +
                             "AACT000000001DOC000000001Антонюк" + b + "О.1АВ1234560" +
                             "AACT000000001DOC000000002Іванов" + b + "П.П.1АВ1234560Помилка" +
                             "AACT000000001DOC000000003Бойко" + b + "І.В.1АВ1234560Брак";
    EXPECT_EQ(text, kv::text::toCp1251(expected));
    EXPECT_FALSE(BuildActSignText(f.Db(), "NOSUCHACT001", message, text));
    EXPECT_EQ(message, "Заявку не знайдено у базі даних");
}

TEST_F(ActPack, MovingActsInAndOut) {
    f.AddAct("ACTEMPTY0001", 0, 0);
    f.AddAct("ACTDOCS00001", 0, 2);
    f.AddAct("ACTDOCS00002", 1, 1);
    for (const auto& a : dp->UnsentActs(ProgramFolder::kSchoolId)) dp->AddActToPack(a.id);
    EXPECT_EQ(column("select Request_id from RetOrderForPack order by Request_id"), (QStringList{"ACTDOCS00001", "ACTDOCS00002"}));
    ASSERT_EQ(dp->UnsentActs(ProgramFolder::kSchoolId).size(), 1u);
    EXPECT_EQ(dp->PackSchools().size(), 1u);

    // The package's rows are copied by name: RetOrderForPack's columns are in another order.
    f.Db().exec("update RetOrder set School_Name_R='Назва' where Request_id='ACTDOCS00001'");
    dp->RemoveActFromPack("ACTDOCS00001");
    f.Db().exec("update RetOrder set Pack_ID='OLDPACK00001'");
    dp->AddActToPack("ACTDOCS00001");
    EXPECT_EQ(column("select School_Name_R || '|' || Pack_ID from RetOrderForPack where Request_id='ACTDOCS00001'"),
              QStringList{"Назва|OLDPACK00001"});
    dp->RemoveActFromPack("ACTDOCS00001");
    EXPECT_EQ(column("select ifnull(Pack_ID, '-') from RetOrder order by Request_id"), (QStringList{"-", "OLDPACK00001", "OLDPACK00001"}));
    dp->ClearPack();
    EXPECT_EQ(dp->PackActCount(), 0);
    EXPECT_EQ(column("select ifnull(Pack_ID, '-') from RetOrder order by Request_id"), (QStringList{"-", "OLDPACK00001", "OLDPACK00001"}));

    // The package survives a new opening.
    dp->AddActToPack("ACTDOCS00002");
    TdmActsDataPath again(f.Db());
    EXPECT_EQ(again.PackActCount(), 1);
    EXPECT_NE(again.PackID, dp->PackID);

    EXPECT_EQ(ProgressSchoolName(QString(70, 'x')), QString(67, 'x') + "...");
    EXPECT_EQ(ProgressSchoolName(QString(69, 'x')), QString(69, 'x'));
}

TEST_F(ActPack, FormingTwiceNamesAndKeepsTheFirstPackage) {
    {  // a request volume of the same base name
        QFile v(exportPath("SCHO___1.001"));
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("request volume");
    }
    const QByteArray volume = bytes(exportPath("SCHO___1.001"));
    f.AddAct("ACTDOCS00001", 0, 2);
    f.AddAct("ACTDOCS00002", 1, 1, QDateTime(QDate(2005, 3, 2), QTime(9, 0)));
    ASSERT_TRUE(dp->AddActToPack("ACTDOCS00001"));
    TestFormingUi ui(f);
    QString first;
    ASSERT_TRUE(CreateActPack(*dp, ui, &first)) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(QFileInfo(first).fileName().toLower(), "scho___1.akv");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].number, 1);
    EXPECT_EQ(ui.shown[0].fileName, QFileInfo(first).fileName());
    EXPECT_EQ(ui.shown[0].location, kv::core::ExportDir);
    const QByteArray firstBytes = bytes(first);
    EXPECT_EQ(dp->PackActCount(), 0);
    EXPECT_EQ(column("select Request_id from RetOrder where Pack_ID is not null"), QStringList{"ACTDOCS00001"});

    ASSERT_TRUE(dp->AddActToPack("ACTDOCS00002"));
    QString second;
    ASSERT_TRUE(CreateActPack(*dp, ui, &second));
    EXPECT_EQ(QFileInfo(second).fileName().toLower(), "scho___2.akv");
    EXPECT_EQ(bytes(first), firstBytes);
    EXPECT_EQ(bytes(exportPath("SCHO___1.001")), volume);
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();
}

TEST_F(ActPack, PackageReadsBackAndEverySignatureVerifies) {
    f.AddAct("ACTDOCS00001", 0, 2);
    f.AddAct("ACTDOCS00002", 1, 3, QDateTime(QDate(2005, 3, 2), QTime(9, 0)));
    f.AddAct("ACTSIGNED001", 0, 0);  // signed earlier, never in the package: keeps its stored fields
    f.Db().exec("update RetOrder set Sign_id='OTHERSIGN001', School_Person_FIO='Попередній' where Request_id='ACTSIGNED001'");
    dp->AddActToPack("ACTDOCS00001");
    dp->AddActToPack("ACTDOCS00002");
    TestFormingUi ui(f);
    QString file;
    ASSERT_TRUE(CreateActPack(*dp, ui, &file)) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(column("select School_Person_FIO from RetOrder order by Request_id"),
                     (QStringList{"Коваль\bОлена\bОлегівна", "Коваль\bОлена\bОлегівна", "Попередній"}));

    // In the database: both acts signed by the operator, verifiable, and a changed byte fails.
    QSqlQuery acts = f.Db().exec("select * from RetOrder where Request_id like 'ACTDOCS%' order by Request_id");
    while (acts.next()) {
        QString message;
        EXPECT_TRUE(VerifyRecordSign(f.Db(), acts.record(), SignedKind::Act, message));
        EXPECT_EQ(acts.value("Pack_ID").toString(), dp->PackID);
    }
    f.Db().exec("update Returns set Reason='Помилкб' where Request_id='ACTDOCS00001' and Anketa_id like '%000000'");
    acts = f.Db().exec("select * from RetOrder where Request_id='ACTDOCS00001'");
    ASSERT_TRUE(acts.next());
    QString message;
    EXPECT_FALSE(VerifyRecordSign(f.Db(), acts.record(), SignedKind::Act, message));
    f.Db().exec("update Returns set Reason='Помилка'");

    // Decrypted: a zip of exactly the eleven files that Info-ZIP accepts.
    const QString plainDir = QDir(f.Path()).filePath("plain");
    QDir().mkpath(plainDir);
    kv::crypto::TCrypto crypto;
    ASSERT_TRUE(crypto.DecodeArchive(file, plainDir, ui.password));
    const QString plain = QDir(plainDir).filePath(QFileInfo(file).fileName());
    ASSERT_TRUE(QFile::exists(plain));
    int rc = -1;
    run("unzip", {"-tq", plain}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run("unzip", {"-Z1", plain}), ActPackEntries());
    const QString unpacked = QDir(f.Path()).filePath("unpacked");
    QDir().mkpath(unpacked);
    run("unzip", {"-q", plain, "-d", unpacked}, &rc);
    ASSERT_EQ(rc, 0);

    auto table = [&](const char* name) {
        return kv::paradox::ParadoxTable::open(QDir(unpacked).filePath(QString::fromLatin1(name)).toStdString());
    };
    const auto retOrder = table("RetOrder.DB");
    const auto returns = table("Returns.DB");
    ASSERT_EQ(retOrder.rowCount(), 2u);
    EXPECT_EQ(returns.rowCount(), 5u);
    // Each act's signature verifies over the package's own rows, by field name.
    const auto pSign = table("pSign.db");
    kv::crypto::records::PackageSignSource source(unpacked);
    for (size_t r = 0; r < retOrder.rowCount(); ++r) {
        const QSqlRecord act = kv::exchange::RecordOf(retOrder, r);
        EXPECT_EQ(act.value("Pack_ID").toString(), dp->PackID);
        EXPECT_EQ(act.value("School_Person_FIO").toString(), "Коваль\bОлена\bОлегівна");
        QList<QSqlRecord> docs;
        for (size_t d = 0; d < returns.rowCount(); ++d) {
            const QSqlRecord doc = kv::exchange::RecordOf(returns, d);
            if (doc.value("Request_id") == act.value("Request_id")) docs << doc;
        }
        std::sort(docs.begin(), docs.end(), [](const QSqlRecord& a, const QSqlRecord& b) {
            return a.value("Anketa_id").toString() < b.value("Anketa_id").toString();
        });
        const QByteArray text = ActRecordSignText(act, RetOrderDef(), 'R', ActSignFields()) +
                                ActDataSetSignText(docs, ReturnsDef(), 'A', ReturnSignFields());
        const auto sign = source.SignRow(act.value("Sign_id").toString());
        ASSERT_TRUE(sign);
        const auto signer = source.AgentRows(sign->AgentId, true);
        ASSERT_FALSE(signer.empty());
        EXPECT_TRUE(VerifySignature(text, sign->SignValue, signer.front().PublicKey, sign->ProgramVersion));
        QString m;
        QByteArray stored;
        BuildActSignText(f.Db(), act.value("Request_id").toString(), m, stored);
        EXPECT_EQ(kv::text::fromCp1251(text), kv::text::fromCp1251(stored));
    }
    // The chain: every operator and node once, each signature verifies with its signer's key.
    const auto pAgent = table("pAgent.db");
    const auto pNode = table("pNode.db");
    QStringList agents, nodes;
    for (size_t r = 0; r < pAgent.rowCount(); ++r) {
        const QSqlRecord a = kv::exchange::RecordOf(pAgent, r);
        agents << a.value("AGENT_ID").toString();
        const auto rec = source.AgentRecord(a.value("AGENT_ID").toString(), a.value("SIGN_ID").toString());
        const auto sign = source.SignRow(a.value("SIGN_ID").toString());
        ASSERT_TRUE(rec && sign);
        EXPECT_TRUE(VerifySignature(kv::crypto::records::RecordSignText(*rec, 'O'), sign->SignValue,
                                    source.AgentRows(sign->AgentId, true).front().PublicKey, sign->ProgramVersion));
    }
    for (size_t r = 0; r < pNode.rowCount(); ++r) {
        const QSqlRecord n = kv::exchange::RecordOf(pNode, r);
        nodes << n.value("Node_Id").toString();
        const auto rec = source.NodeRecord(n.value("Node_Id").toString(), n.value("Sign_id").toString());
        const auto sign = source.SignRow(n.value("Sign_id").toString());
        ASSERT_TRUE(rec && sign);
        EXPECT_TRUE(VerifySignature(kv::crypto::records::RecordSignText(*rec, 'N'), sign->SignValue,
                                    source.AgentRows(sign->AgentId, true).front().PublicKey, sign->ProgramVersion));
    }
    std::sort(agents.begin(), agents.end());
    std::sort(nodes.begin(), nodes.end());
    // The school's operator, signed by the district's, whose node's main operator he is; the
    // region's operator signed the district's; parent nodes are not followed past the signers.
    EXPECT_EQ(agents, (QStringList{ProgramFolder::kDistrictAdmin, ProgramFolder::kRegionAdmin, ProgramFolder::kSchoolAdmin}));
    EXPECT_EQ(nodes, (QStringList{ProgramFolder::kDistrict, ProgramFolder::kRegion, ProgramFolder::kSchoolNode}));
    EXPECT_EQ(pSign.rowCount(), 2u + 3u + 3u);

#ifdef PXLIB_DUMP
    for (const char* name : {"RetOrder", "Returns"}) {
        const QString db = QDir(unpacked).filePath(QString::fromLatin1(name) + ".DB");
        const ChildResult out =
            runChild({PXLIB_DUMP, db.toStdString(), std::string(), QDir(unpacked).filePath(QString::fromLatin1(name) + ".PX").toStdString()});
        ASSERT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.output.substr(0, out.output.find('\n')), std::string("N ") + (std::string(name) == "RetOrder" ? "2 10" : "5 8"));
    }
#endif
}

TEST_F(ActPack, UnsignedNodeStopsTheForming) {
    f.Db().exec("update Node set Sign_id='Null' where Node_Id=:n", {{"n", ProgramFolder::kSchoolNode}});
    f.AddAct("ACTDOCS00001", 0, 1);
    dp->AddActToPack("ACTDOCS00001");
    TestFormingUi ui(f);
    EXPECT_FALSE(CreateActPack(*dp, ui));
    EXPECT_EQ(BoxTexts(), QStringList{"Пакет не сформовано. Помилка: Не знайдено вузол оператора Шкільний Оператор Три"});
    EXPECT_TRUE(QDir(kv::core::ExportDir).entryList({"*.akv", "*.AKV"}, QDir::Files).isEmpty());
}

TEST_F(ActPack, FailureAtTheSecondActLeavesNoFileAndTheFirstSignedButUnsent) {
    f.AddAct("ACTDOCS00001", 0, 1, QDateTime(QDate(2005, 3, 1), QTime(9, 0)));
    f.AddAct("ACTDOCS00002", 0, 1, QDateTime(QDate(2005, 3, 2), QTime(9, 0)));
    dp->AddActToPack("ACTDOCS00001");
    dp->AddActToPack("ACTDOCS00002");
    TestFormingUi ui(f);
    int calls = 0;
    dp->saveSign = [&](const QByteArray& text, const QDateTime& date, const QString& signId) -> QString {
        if (++calls == 2) throw kv::KvError("збій підпису");
        kv::db::Table signTable(f.Db(), "Sign");
        kv::crypto::records::TableSignSink sink(signTable);
        return kv::crypto::records::SaveSign(f.Dialog(), sink, text, date, QString(), signId);
    };
    EXPECT_FALSE(CreateActPack(*dp, ui));
    EXPECT_EQ(BoxTexts(), QStringList{"Пакет не сформовано. Помилка: збій підпису"});
    EXPECT_TRUE(QDir(kv::core::ExportDir).entryList({"*.akv", "*.AKV"}, QDir::Files).isEmpty());
    EXPECT_EQ(column("select ifnull(Sign_id, '-') || ifnull(Pack_ID, '-') from RetOrder where Request_id='ACTDOCS00002'"),
              QStringList{"--"});
    const QString firstSign = column("select Sign_id from RetOrder where Request_id='ACTDOCS00001'").value(0);
    const QString firstCreated = column("select Created from RetOrder where Request_id='ACTDOCS00001'").value(0);
    EXPECT_EQ(firstSign.size(), 12);
    EXPECT_EQ(column("select ifnull(Pack_ID, '-') from RetOrder where Request_id='ACTDOCS00001'"), QStringList{"-"});
    EXPECT_EQ(column("select count(*) from Sign where SIGN_ID in (select Sign_id from RetOrder)"), QStringList{"1"});
    EXPECT_EQ(dp->PackActCount(), 2);

    // The next forming verifies the first act instead of signing it again.
    Boxes().clear();
    dp->saveSign = nullptr;
    ASSERT_TRUE(CreateActPack(*dp, ui)) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(column("select Sign_id from RetOrder where Request_id='ACTDOCS00001'").value(0), firstSign);
    EXPECT_EQ(column("select Created from RetOrder where Request_id='ACTDOCS00001'").value(0), firstCreated);
    EXPECT_EQ(column("select count(*) from RetOrder where Pack_ID is not null"), QStringList{"2"});
}

TEST_F(ActPack, ChangedSignedActIsRefused) {
    f.AddAct("ACTDOCS00001", 0, 1);
    dp->AddActToPack("ACTDOCS00001");
    TestFormingUi ui(f);
    int calls = 0;
    dp->saveSign = [&](const QByteArray& text, const QDateTime& date, const QString& signId) -> QString {
        kv::db::Table signTable(f.Db(), "Sign");
        kv::crypto::records::TableSignSink sink(signTable);
        const QString id = kv::crypto::records::SaveSign(f.Dialog(), sink, text, date, QString(), signId);
        if (++calls == 1) throw kv::KvError("після підпису");
        return id;
    };
    EXPECT_FALSE(CreateActPack(*dp, ui));
    // A failure after the Sign row was stored takes the row back with the stamp.
    EXPECT_EQ(column("select count(*) from Sign where SIGN_ID not in (select SIGN_ID from AGENT union select Sign_id from Node)"),
              QStringList{"0"});
    EXPECT_EQ(column("select ifnull(Sign_id, '-') from RetOrder"), QStringList{"-"});

    dp->saveSign = nullptr;
    Boxes().clear();
    f.Db().exec("update RetOrder set Sign_id=null");
    ASSERT_TRUE(dp->AddActToPack("ACTDOCS00001") || dp->PackActCount() == 1);
    f.Db().exec("update RetOrder set Sign_id='NOSUCHSIGN01'");
    EXPECT_FALSE(CreateActPack(*dp, ui));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(BoxTexts()[0].startsWith("Пакет не сформовано. Помилка: Недостовірний підпис акту повернення від 01.03.2005 09:00:00"))
        << BoxTexts()[0].toStdString();
}

} // namespace
