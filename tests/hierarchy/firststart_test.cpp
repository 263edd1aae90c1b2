// The first start of an installation against a real program folder: the wizard driven as the
// operator would for an institution, a district centre and a regional centre, then the registry
// import, the signatures checked and the next start.

#include "bootstrap_fixture.h"
#include "hierarchy_support.h"

#include "core/listqueries.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "crypto/signing/key_folders.h"
#include "crypto/ui/RndSensor.h"
#include "hierarchy/firststart.h"
#include "hierarchy/frmImportZaklad.h"
#include "hierarchy/frmInitNode.h"
#include "hierarchy/frmOperatorPage.h"
#include "hierarchy/initnode.h"
#include "hierarchy/registryimport.h"
#include "requests/filters/datebox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlField>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QLabel>
#include <QGroupBox>
#include <QTest>

using namespace boot_test;
using namespace kv::core;
using namespace kv::hierarchy;

namespace {

void fillOperator(TfrmOperatorPage& p) {
    p.cbPost->setCurrentIndex(0);
    p.cbDocType->setCurrentIndex(2);
    p.edtSeria->setText("АБ");
    p.edtNumber->setText("123456");
    p.rgSex->button(0)->setChecked(true);
    p.LnEdit->setEditText("Коваль");
    p.fnEdit->setEditText("Іван");
    p.mnEdit->setEditText("Петрович");
    p.edtBirthday->setValue(QDate(1980, 2, 3));
    p.edtPassword->setText("пароль");
    p.edtPassword2->setText("пароль");
    p.RandomSensor->SetLineCount(kv::crypto::TRandomSensor::kLinesNeeded);
}


class FirstStartTest : public BootstrapTest {
protected:
    void SetUp() override {
        BootstrapTest::SetUp();
        tables["Region.DB"].rows = {{"01", "Київська", {}, {}, {}, "Київське управління освіти", {}, {}, {}, "0441234567"},
                                    {"02", "Львівська"}};
        writeArchive();
        signer = std::make_unique<kv::crypto::TfmMakeSign>();
        kv::crypto::fmMakeSign = signer.get();
        RegisterFirstStart();
    }
    void TearDown() override {
        kv::core::schoolFilterDialogHook() = {};
        kv::crypto::fmMakeSign = nullptr;
        signer.reset();
        BootstrapTest::TearDown();
    }
    // The wizard as the operator goes through it; `choose` picks the type and what it names.
    void driveWizard(const std::function<void(TfmInitNode&)>& choose) {
        firstStartHooks().runNodeWizard = [this, choose](TdmData& d, kv::db::FieldValues& node) {
            TfmInitNode w(d, *signer, node);
            w.show();
            choose(w);
            EXPECT_TRUE(w.NextEnabled());
            w.Next();
            EXPECT_EQ(w.Page(), 1);
            nodeName = w.edtNodeName->text();
            w.Next();
            EXPECT_EQ(w.Page(), 2);
            EXPECT_FALSE(w.NextEnabled());
            fillOperator(*w.operatorPage);
            EXPECT_TRUE(w.operatorPage->btnGenerate->isEnabled());
            w.GenerateKey(kv::crypto::KeyFolder());
            EXPECT_TRUE(w.btnBack->isHidden());
            EXPECT_EQ(w.operatorPage->cbDocType->currentText(), "Паспорт");
            EXPECT_EQ(w.operatorPage->edtKey1->text().size(), 128);
            EXPECT_EQ(w.operatorPage->edtKey2->text().size(), 128);
            EXPECT_TRUE(w.operatorPage->tabs->tabText(0).startsWith("* "));
            EXPECT_TRUE(w.operatorPage->tabs->tabText(1).startsWith("* "));
            EXPECT_TRUE(w.NextEnabled());
            outsideRows = nodeRowsFromOutside();
            w.Next();
            return w.result() == QDialog::Accepted;
        };
    }
    void expectSignedNode(const QString& expectedName) {
        const auto node = dm->tblNode.locate({"Node_Id"}, {CurrentNodeId});
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->value("Node_Name").toString(), expectedName);
        const QString admin = node->value("Node_admin").toString();
        EXPECT_EQ(admin.size(), 12);
        EXPECT_EQ(NodeAdmin, admin);
        EXPECT_EQ(signer->SignAgentId, admin);
        const auto agent = dm->tblAgent.locate({"AGENT_ID"}, {admin});
        ASSERT_TRUE(agent.has_value());
        EXPECT_EQ(agent->value("PIB").toString(), QString("Коваль") + QChar(8) + "Іван" + QChar(8) + "Петрович");
        EXPECT_EQ(agent->value("PERS_DOC_TYPE").toString(), "1");
        EXPECT_EQ(agent->value("PUBLIC_KEY").toString(), signer->russMain->PublicKey());
        EXPECT_NE(agent->value("SIGN_ID").toString(), "Null");
        EXPECT_NE(node->value("Sign_id").toString(), "Null");
        kv::crypto::records::SqlSignSource source(dm->dbKVELOR);
        EXPECT_TRUE(kv::crypto::records::CheckAgentSign(admin, agent->value("SIGN_ID").toString(), agent->value("PIB").toString(),
                                                        source, false));
        EXPECT_TRUE(kv::crypto::records::CheckNodeSign(CurrentNodeId, node->value("Sign_id").toString(), expectedName, source));
        EXPECT_EQ(outsideRows, 0);  // nothing of the node on disk while the wizard was open
        QDirIterator keys(kv::crypto::KeyFolder(), QDir::Files);
        EXPECT_TRUE(keys.hasNext());
        EXPECT_EQ(CurrentNodeName, expectedName);
    }
    void expectNoWizardNextTime() {
        int shown = 0;
        firstStartHooks().runNodeWizard = [&](TdmData&, kv::db::FieldValues&) { return ++shown > 0; };
        firstStartHooks().runSchoolImport = [&](TdmData&, const QString&) { ++shown; };
        ASSERT_TRUE(start().completed);
        EXPECT_EQ(shown, 0);
    }

    std::unique_ptr<kv::crypto::TfmMakeSign> signer;
    QString nodeName;
    int outsideRows = -1;
};

bool endsWithDatePart(const QString& name, const QString& stem) {
    static const QRegularExpression date(R"( \(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\)$)");
    return name.startsWith(stem) && date.match(name).hasMatch() && name.size() == stem.size() + 22;
}

} // namespace

TEST_F(FirstStartTest, InstitutionNodeIsSignedAndItsInstitutionCopied) {
    driveWizard([](TfmInitNode& w) {
        w.SetNodeType(0);
        EXPECT_EQ(w.qrGetZaklady.rowCount(), 1);  // only the registry's current rows
    });
    int imports = 0;
    firstStartHooks().runSchoolImport = [&](TdmData&, const QString&) { ++imports; };
    const BootstrapResult r = start();
    ASSERT_TRUE(r.completed) << g_messages.join('\n').toStdString();
    EXPECT_TRUE(endsWithDatePart(nodeName, "Школа")) << nodeName.toStdString();
    expectSignedNode(nodeName);
    EXPECT_EQ(column("select School_id || '|' || History from School"), QStringList{"100|0"});
    EXPECT_EQ(imports, 0);  // the institution table is no longer empty
    const auto node = dm->tblNode.locate({"Node_Id"}, {CurrentNodeId});
    EXPECT_EQ(node->value("Node_Email").toString(), "e@x");
    EXPECT_EQ(node->value("Region_id").toString(), "01");
    expectNoWizardNextTime();
}

TEST_F(FirstStartTest, DistrictCentreThenTheRegistryImport) {
    tables["RSchool.DB"].rows = {registryRow(100, "Школа", "0", QDate(2021, 5, 6)), registryRow(101, "Стара", "0"),
                                 registryRow(102, "Без історії", QVariant())};
    writeArchive();
    driveWizard([](TfmInitNode& w) {
        w.SetNodeType(2);
        EXPECT_FALSE(w.NextEnabled());
        w.cbRegion->setCurrentIndex(1);
        EXPECT_FALSE(w.NextEnabled());  // the district box still shows the blank
        w.cbDistrict->setCurrentIndex(1);
    });
    int imports = 0;
    firstStartHooks().runSchoolImport = [&](TdmData& d, const QString& db) {
        ++imports;
        TfmImportZaklad dialog(d);
        dialog.DatabaseName = db;
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_FALSE(dialog.btnOk->isEnabled());
            dialog.ChooseAll();
            dialog.Import();
        });
        dialog.exec();
    };
    ASSERT_TRUE(start().completed) << g_messages.join('\n').toStdString();
    EXPECT_TRUE(endsWithDatePart(nodeName, "Район, Київська")) << nodeName.toStdString();
    expectSignedNode(nodeName);
    EXPECT_EQ(imports, 1);
    // every registry institution (the one with no History too); no closing message for the own registry
    EXPECT_EQ(column("select School_id || '|' || History from School order by School_id"),
              (QStringList{"100|0", "101|0", "102|0"}));
    EXPECT_FALSE(g_messages.contains(kMsgImportDone));
    expectNoWizardNextTime();
    // the marks in the own registry survive the restart's registry handling: every row kept
    EXPECT_EQ(column("select count(*) from RSchool"), QStringList{"3"});
}

TEST_F(FirstStartTest, RegionalCentreTakesTheAuthorityNameAndPhone) {
    driveWizard([](TfmInitNode& w) {
        w.SetNodeType(3);
        EXPECT_FALSE(w.NextEnabled());
        w.cbRegion->setCurrentIndex(1);
    });
    int imports = 0;
    firstStartHooks().runSchoolImport = [&](TdmData&, const QString&) { ++imports; };
    ASSERT_TRUE(start().completed) << g_messages.join('\n').toStdString();
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(endsWithDatePart(nodeName, "Київське управління освіти")) << nodeName.toStdString();
    expectSignedNode(nodeName);
    EXPECT_EQ(dm->tblNode.locate({"Node_Id"}, {CurrentNodeId})->value("Node_Phones").toString(), "0441234567");
}

TEST_F(FirstStartTest, FailureWhileFinishingWritesNothing) {
    firstStartHooks().runNodeWizard = [this](TdmData& d, kv::db::FieldValues& node) {
        TfmInitNode w(d, *signer, node);
        w.SetNodeType(0);
        w.Next();
        w.Next();
        fillOperator(*w.operatorPage);
        w.GenerateKey(kv::crypto::KeyFolder());
        // An institution row without its fields makes the last step of finishing fail.
        kv::db::FieldValues agent = w.operatorPage->AgentRow();
        QSqlRecord broken;
        broken.append(QSqlField("School_id", QMetaType(QMetaType::Int)));
        EXPECT_THROW(FinishFirstStart(d, *signer, node, agent, broken), kv::KvError);
        EXPECT_EQ(d.tblNode.count(), 0);
        EXPECT_EQ(d.tblAgent.count(), 0);
        EXPECT_EQ(d.tblSign.count(), 0);
        EXPECT_EQ(d.tblSchool.count(), 0);
        EXPECT_TRUE(NodeAdmin.isEmpty());
        return false;
    };
    EXPECT_THROW(start(), FirstStartCancelled);
    EXPECT_FALSE(QFileInfo::exists(QDir(appDir).filePath("DATA")));
}

TEST(NodeNaming, FacultyNamesAndNumberDigits) {
    struct Case { const char* faculty; const char* name; };
    const Case cases[] = {
        {"Економічний факультет", "Ф-т Економічний факультет, X"},
        {"Факультет економіки", "Факультет економіки, X"},
        {"ф-т права", "ф-т права, X"},
        {"ФАКУЛЬТЕТ історії", "ФАКУЛЬТЕТ історії, X"},
    };
    for (const auto& c : cases) EXPECT_EQ(FacultyNodeName(c.faculty, "X"), QString(c.name)) << c.faculty;
    int removed = 0;
    EXPECT_EQ(DigitsOnly("12-34 5a", removed), "12345");
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(DigitsOnly("0042", removed), "0042");
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(WithDatePart(QString(190, 'a'), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))).size(), 200);
    EXPECT_EQ(WithDatePart("Вузол", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))), "Вузол (02.01.2024 03:04:05)");
}

namespace {

class WizardRulesTest : public FirstStartTest {
protected:
    void SetUp() override {
        FirstStartTest::SetUp();
        firstStartHooks() = {};
        ASSERT_TRUE(start().completed);
        node = {{"Node_Id", CurrentNodeId}, {"Sign_id", "Null"}};
    }
    kv::db::FieldValues node;
};

} // namespace

TEST_F(WizardRulesTest, NextRulePerPageAndType) {
    dm->dbKVELOR.exec("insert into Faculty (School_id, Faculty_id, Fname) values (100, 'F1', 'Економічний факультет')");
    TfmInitNode w(*dm, *signer, node);
    w.show();
    struct Case { int type; std::function<void()> choose; bool before, after; };
    const Case cases[] = {
        {0, [] {}, true, true},
        {1, [] {}, true, true},  // the one faculty of the institution is chosen at once
        {2, [&] { w.cbRegion->setCurrentIndex(1); w.cbDistrict->setCurrentIndex(1); }, false, true},
        {3, [&] { w.cbRegion->setCurrentIndex(2); }, false, true},
    };
    for (const auto& c : cases) {
        w.cbRegion->setCurrentIndex(0);
        w.SetNodeType(c.type);
        EXPECT_EQ(w.NextEnabled(), c.before) << c.type;
        c.choose();
        EXPECT_EQ(w.NextEnabled(), c.after) << c.type;
    }
    w.SetNodeType(1);
    w.grab().save(QString(KV_BUILD_DIR) + "/tests/output/init_node_type.png");
    EXPECT_EQ(w.cbFaculty->currentText(), "Економічний факультет");
    EXPECT_EQ(w.NodeFacultyIds, QStringList{"F1"});
    w.Next();
    EXPECT_TRUE(w.edtNodeName->text().startsWith("Ф-т Економічний факультет, Школа ("));
    EXPECT_TRUE(w.NextEnabled());
    w.edtNodeName->clear();
    EXPECT_FALSE(w.NextEnabled());
    w.edtNodeName->setText("Вузол");
    w.Back();
    EXPECT_EQ(w.Page(), 0);
    EXPECT_TRUE(w.btnBack->isHidden());

    // A faculty node whose institution has no faculties cannot go on.
    dm->dbKVELOR.exec("delete from Faculty");
    w.SetNodeType(0);
    w.SetNodeType(1);
    EXPECT_EQ(w.cbFaculty->count(), 0);
    EXPECT_FALSE(w.NextEnabled());
}

TEST_F(WizardRulesTest, OperatorPageMarksAndTheKeyButton) {
    TfmInitNode w(*dm, *signer, node);
    w.show();
    w.Next();
    w.Next();
    auto& p = *w.operatorPage;
    EXPECT_EQ(p.tabs->tabText(0).left(2), "? ");
    fillOperator(p);
    EXPECT_TRUE(p.btnGenerate->isEnabled());
    struct Case { std::function<void()> spoil, mend; };
    const Case cases[] = {
        {[&] { p.edtPassword2->setText("інший"); }, [&] { p.edtPassword2->setText("пароль"); }},
        {[&] { p.LnEdit->setEditText(""); p.fnEdit->setEditText(""); p.mnEdit->setEditText(""); },
         [&] { p.LnEdit->setEditText("Коваль"); p.fnEdit->setEditText("Іван"); p.mnEdit->setEditText("Петрович"); }},
        {[&] { p.RandomSensor->SetLineCount(3); }, [&] { p.RandomSensor->SetLineCount(25); }},
    };
    for (const auto& c : cases) {
        c.spoil();
        EXPECT_FALSE(p.btnGenerate->isEnabled());
        c.mend();
        EXPECT_TRUE(p.btnGenerate->isEnabled());
    }
    // "12-34 5a" typed into the number leaves its digits.
    p.edtNumber->clear();
    p.edtNumber->setFocus();
    QTest::keyClicks(p.edtNumber, "12-34 5a");
    EXPECT_EQ(p.edtNumber->text(), "12345");
    w.GenerateKey(kv::crypto::KeyFolder());
    EXPECT_EQ(p.tabs->tabText(0).left(2), "* ");
    EXPECT_EQ(p.tabs->tabText(1).left(2), "* ");
    EXPECT_TRUE(w.NextEnabled());
    p.LnEdit->setEditText("");
    EXPECT_EQ(p.lblSurname->text(), "? Прізвище");
    EXPECT_EQ(p.gbPib->title(), "? Прізвище, ім'я та по-батькові");
    EXPECT_EQ(p.tabs->tabText(0), "? Дані про оператора");
    EXPECT_EQ(p.tabs->tabText(1).left(2), "* ");
    EXPECT_FALSE(w.NextEnabled());
    w.grab().save(QString(KV_BUILD_DIR) + "/tests/output/init_node_operator.png");
    p.tabs->setCurrentIndex(1);
    w.grab().save(QString(KV_BUILD_DIR) + "/tests/output/init_node_key.png");
}
