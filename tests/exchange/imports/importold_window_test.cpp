// The older-product wizard driven as the operator drives it, and the main window's import of the
// package's zip that opens it.

#include "oldpackage_fixture.h"

#include "app/wiring.h"
#include "core/mainformservices.h"
#include "exchange/imports/frmImportOld.h"
#include "platform/system/inifile.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace kv::exchange::imports {
namespace {

using test::ProgramFolder;

// Every message text of the running test, in order. It lives at file level because the hook is a
// plain function with no access to the fixture, and so it outlives a test: SetUp empties it.
QStringList g_boxes;
// Stands in for the message boxes, so no box waits for a hand. It answers Yes whatever the kind,
// so the re-signing warning and other questions let the run go on; only the tests that press
// "Відмова" decline.
QMessageBox::StandardButton answer(sys::MsgKind, const QString& text) {
    g_boxes << text;
    return QMessageBox::Yes;
}

// Saves a picture of the window for a person to look at. The folder is made first because saving
// does not create it, and the result of the save is not checked, so a missing picture fails no
// test.
void Shot(QWidget& w, const char* name) {
    const QString dir = QStringLiteral(KV_BUILD_DIR "/tests/output");
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Sets up a program folder with institutions 7 and 8 and a wizard over it. The pages are driven
// from the wizard's OnShown callback, which runs inside StartOldImport; the checks on the database
// follow once that call has returned.
class ImportOldWindow : public ::testing::Test {
protected:
    void SetUp() override {
        sys::setMessageHook(answer);
        g_boxes.clear();
        folder.BuildHierarchy();
        folder.AddInstitution(7);
        // Institution 8 is the one the tests pair by hand: pairing by name leaves it alone and
        // finds only "Ліцей".
        folder.Dm().tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2003, 9, 1)}, {"Nname", "Технікум"},
                                      {"Zname", "Технікум"}, {"Region_id", "05"}, {"History", "0"}});
        // The same faculty name as one of institution 7's, so a pairing that looked at the name
        // alone and not at the institution could pick the wrong row.
        folder.Dm().tblFaculty.insert({{"School_id", 8}, {"Faculty_id", "FAC000000008"}, {"Faculty_date", QDate(2003, 1, 1)},
                                       {"Fname", "Природничий"}, {"History", "0"}});
        // The tables must exist before the plain SQL inserts below. Region and District supply the
        // names that the pairs grid shows for an institution.
        for (const char* t : {"tblSpec1", "tblRegion", "tblDistrict", "tblMinistry"}) folder.Dm().CreateTableIfMissing(t);
        folder.Db().exec(QStringLiteral("insert into Region (REGION_ID, REGION_NAME) values ('05', 'Вінницька')"));
        folder.Db().exec(QStringLiteral("insert into District (DISTRICT_ID, REGION_ID, DISTRICT_NAME) values ('0512', '05', 'Барський')"));
        // The three code parts joined give 010203, the code by which this speciality is known in a
        // pair.
        folder.Db().exec(QStringLiteral("insert into Speciality (OSV_DIR_ID, FK_SP_D, SP_ID, NAME) values ('01','02','03','Економіка')"));
        QDir().mkpath(core::ImportWorkDir);
        // Takes the place of asking who signs: it switches to the institution's administrator and
        // returns true. False would mean that the choice was cancelled, and nothing would be
        // transferred.
        wizard.TransferUi.chooseSigner = [this] {
            folder.UseOperator(ProgramFolder::kSchoolAdmin);
            return true;
        };
    }
    // The hook is program-wide, so it is removed lest it answer for tests of other fixtures.
    void TearDown() override { sys::setMessageHook(nullptr); }

    // Index of the page on view: 0 preview, 1 institutions, 2 faculties, 3 specialities. It reads
    // the fixture's own wizard, so it is of no use for the shared one that the main window opens.
    int Page() { return wizard.pcPages->currentIndex(); }
    // Presses a button as a mouse would. A click on a hidden or disabled button would pass without
    // effect, hence the check first. A failed ASSERT leaves only this method: the calling test
    // goes on with its next step.
    void Click(QPushButton* b) {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The argument is pasted into the SQL as it stands, so it may carry a condition: "Pack where
    // Pack_num = 18" counts just those rows.
    int Count(const char* table) { return folder.Db().scalar(QStringLiteral("select count(*) from ") + table).toInt(); }

    // Declared before the wizard, so it is destroyed after it and the database outlasts the window
    // that works on it.
    ProgramFolder folder;
    TfmImportOld wizard;
};

TEST_F(ImportOldWindow, PagesPairingButtonsAndTransfer) {
    test::WriteOldPackage(core::ImportWorkDir, test::StandardOldPackage());
    // Shows that the callback got through to its last step. An ASSERT inside the lambda leaves
    // only the lambda, so without this flag the test body could not tell how far it came.
    bool driven = false;
    wizard.OnShown = [&](TfmImportOld& w) {
        // Page 0: the preview of the first institution, its first request and its questionnaires.
        EXPECT_EQ(Page(), 0);
        EXPECT_EQ(w.windowTitle(), "Імпортування даних у старому форматі");
        EXPECT_EQ(w.gbSchools->title(), "Навчальних закладів: 2");
        EXPECT_EQ(w.gbRequests->title(), "Заявок: 2");
        EXPECT_EQ(w.gbAnketas->title(), "Анкет: 3");
        EXPECT_EQ(w.gridAnketas->item(0, 0)->text(), "Іваненко Іван Іванович");
        EXPECT_EQ(w.gridAnketas->horizontalHeaderItem(3)->text(), "Документ, що засвідчує особу");
        EXPECT_FALSE(w.memSchool->toPlainText().isEmpty());
        EXPECT_FALSE(w.btnBack->isVisible());
        EXPECT_TRUE(w.btnNext->isEnabled());
        Shot(w, "importold_page0");
        // Moving to the second institution must refill the request list: two requests for the
        // first, one for this one.
        w.gridSchools->setCurrentCell(1, 0);
        EXPECT_EQ(w.gbRequests->title(), "Заявок: 1");

        // Page 1: "Ліцей" paired by name; the other institution by hand.
        Click(w.btnNext);
        EXPECT_EQ(Page(), 1);
        EXPECT_TRUE(w.memNote1->toPlainText().startsWith("Увага! Для того, щоб імпортувати дані"));
        // Of the package's two institutions one was paired on entering the page and one is left.
        // "Далі >" stays disabled until the left list is empty.
        EXPECT_EQ(w.gridPackSchools->rowCount(), 1);
        EXPECT_EQ(w.gridSchoolPairs->rowCount(), 1);
        EXPECT_EQ(w.gridSchoolPairs->item(0, 1)->text(), "Ліцей");
        EXPECT_EQ(w.gridSchoolPairs->item(0, 6)->text(), "Барський");
        EXPECT_EQ(w.gridSchoolPairs->item(0, 9)->text(), "Вінницька");
        EXPECT_TRUE(w.btnBack->isVisible());
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnPairSchools->isEnabled());
        EXPECT_TRUE(w.btnUnpairSchools->isEnabled());
        // The row is found in the query first and then selected in the grid by the same index, so
        // that the pair is made with institution 8 and not with whichever row happened to be
        // current.
        ASSERT_TRUE(w.qryRegistry->locate("School_id", 8));
        w.gridRegistry->selectRow(w.qryRegistry->currentIndex());
        Click(w.btnPairSchools);
        EXPECT_EQ(w.gridPackSchools->rowCount(), 0);
        EXPECT_FALSE(w.btnPairSchools->isEnabled());
        EXPECT_TRUE(w.btnNext->isEnabled());
        Shot(w, "importold_page1");

        // Page 2: "Природничий" paired with institution 7's; the new faculty offers only the
        // faculties of institution 8, and is taken over.
        Click(w.btnNext);
        EXPECT_EQ(Page(), 2);
        EXPECT_EQ(w.memNote2->toPlainText(), "Увага! Дані навчальні заклади мають факультети, їх також необхідно співставити");
        EXPECT_EQ(w.gridFacultyPairs->rowCount(), 1);
        ASSERT_EQ(w.gridPackFaculties->rowCount(), 1);
        ASSERT_EQ(w.gridLocalFaculties->rowCount(), 1);
        EXPECT_EQ(w.gridLocalFaculties->horizontalHeaderItem(0)->text(), "Назва факультету з пакету");
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnPairFaculties->isEnabled());
        Click(w.btnTakeFaculty);
        EXPECT_EQ(w.gridPackFaculties->rowCount(), 0);
        EXPECT_FALSE(w.btnTakeFaculty->isEnabled());
        EXPECT_FALSE(w.btnPairFaculties->isEnabled());
        EXPECT_TRUE(w.btnNext->isEnabled());
        // Row 0 holds the automatic pair; the faculty taken over is added after it.
        EXPECT_EQ(w.gridFacultyPairs->item(1, 1)->text(), "Новий факультет");
        Shot(w, "importold_page2");

        // Page 3: "Економіка" found in the classifier; "< Назад" goes to the faculties (there are
        // pairs) and back again without a second automatic run.
        Click(w.btnNext);
        EXPECT_EQ(Page(), 3);
        EXPECT_TRUE(w.memNote3->toPlainText().contains("довідника спеціальностей"));
        ASSERT_EQ(w.lbPackSpecs->count(), 1);
        EXPECT_EQ(w.lbPackSpecs->item(0)->text(), "Історія України");
        EXPECT_EQ(w.gridSpecPairs->rowCount(), 1);
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnPairSpec->isEnabled());
        Click(w.btnBack);
        EXPECT_EQ(Page(), 2);
        EXPECT_TRUE(w.btnNext->isEnabled());
        Click(w.btnNext);
        EXPECT_EQ(Page(), 3);
        EXPECT_EQ(w.gridSpecPairs->rowCount(), 1);
        // The picker's speciality, undone by a double click, then the text taken over.
        w.ChooseSpec = [](QWidget*, QString& code, QString& name) {
            code = "010203";
            name = "Економіка";
            return true;
        };
        Click(w.btnPairSpec);
        EXPECT_EQ(w.gridSpecPairs->rowCount(), 2);
        EXPECT_TRUE(w.btnNext->isEnabled());
        // Row 1 is the pair just made, row 0 the automatic one. The method is called directly in
        // place of the double click.
        w.gridSpecPairs->setCurrentCell(1, 0);
        w.UnpairSpec();
        EXPECT_EQ(w.lbPackSpecs->count(), 1);
        Click(w.btnTakeSpec);
        EXPECT_FALSE(w.btnTakeSpec->isEnabled());
        EXPECT_FALSE(w.btnPairSpec->isEnabled());
        Shot(w, "importold_page3");
        // Set before the last click, because that click starts the transfer and closes the wizard.
        driven = true;
        Click(w.btnNext);  // the transfer
    };
    EXPECT_TRUE(wizard.StartOldImport(folder.Dm(), core::ImportWorkDir));
    EXPECT_TRUE(driven);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // ROBJ3 belongs to the institution paired by hand. It shows both things taken over: the
    // speciality as the package's own text, and the faculty under the package's own identifier
    // FID2.
    EXPECT_EQ(folder.Column("select Spec_name from Request where Request_id = 'ROBJ3'"), QStringList{"Історія України"});
    EXPECT_EQ(folder.Column("select Faculty_id from Request where Request_id = 'ROBJ3'"), QStringList{"FID2"});
    EXPECT_EQ(Count("Pack where Pack_num = 18"), 1);
}

// A package whose institution, faculty and speciality all pair by name is transferred by the first
// "Далі >".
TEST_F(ImportOldWindow, EverythingPairedAutomaticallyTransfersAtOnce) {
    // Removes the second institution together with the rows that hang on it, leaving nothing to
    // pair by hand. The positions 4 and 2 rely on the order of the rows in StandardOldPackage and
    // must follow it if that changes.
    auto spec = test::StandardOldPackage();
    spec.schools.removeLast();
    spec.requests.removeLast();
    spec.faculties.removeLast();
    spec.facRequests.removeLast();
    spec.diploms.removeAt(4);
    spec.signs.removeAt(2);
    test::WriteOldPackage(core::ImportWorkDir, spec);
    // No page in between gets a click, so the true result below is reached only if the wizard
    // passed them by itself.
    wizard.OnShown = [&](TfmImportOld& w) { Click(w.btnNext); };
    EXPECT_TRUE(wizard.StartOldImport(folder.Dm(), core::ImportWorkDir));
    EXPECT_EQ(g_boxes.first(), kOldResignWarning);
    // FAC000000001 is institution 7's faculty; its namesake in institution 8 is FAC000000008.
    // History '0' picks the current version of the request.
    EXPECT_EQ(folder.Column("select Faculty_id from Request where Request_id = 'ROBJ1' and History = '0'"),
              QStringList{"FAC000000001"});
    EXPECT_EQ(Count("Pack where Pack_num = 18"), 1);
}

// Without faculty tables the faculty page is passed; from the specialities "< Назад" goes to the
// institutions. "Відмова" writes nothing.
TEST_F(ImportOldWindow, BackFromSpecialitiesSkipsAnEmptyFacultyPage) {
    auto spec = test::StandardOldPackage();
    spec.withFaculties = false;
    test::WriteOldPackage(core::ImportWorkDir, spec);
    wizard.OnShown = [&](TfmImportOld& w) {
        Click(w.btnNext);
        ASSERT_EQ(Page(), 1);
        ASSERT_TRUE(w.qryRegistry->locate("School_id", 8));
        w.gridRegistry->selectRow(w.qryRegistry->currentIndex());
        Click(w.btnPairSchools);
        // Double click undoes a pair; pairing again.
        w.gridSchoolPairs->setCurrentCell(1, 0);
        // Undoes the pair made by hand, in row 1. One institution is then unpaired again, so "Далі
        // >" must be disabled.
        w.UnpairSchools();
        EXPECT_FALSE(w.btnNext->isEnabled());
        w.gridRegistry->selectRow(w.qryRegistry->currentIndex());
        Click(w.btnPairSchools);
        Click(w.btnNext);
        EXPECT_EQ(Page(), 3);
        // The faculties count as compared although their page was never shown.
        EXPECT_TRUE(w.FacultiesCompared);
        Click(w.btnBack);
        EXPECT_EQ(Page(), 1);
        EXPECT_TRUE(w.btnNext->isEnabled());
        Click(w.btnCancel);
    };
    EXPECT_FALSE(wizard.StartOldImport(folder.Dm(), core::ImportWorkDir));
    // Pairs had been made by then, so the zeros also show that pairing alone writes neither
    // requests nor the package marker.
    EXPECT_EQ(Count("Request"), 0);
    EXPECT_EQ(Count("Pack"), 0);
}

// A damaged table stops the preparation with its message; the next package opens as usual.
TEST_F(ImportOldWindow, DamagedPackageIsRefusedWhilePreparing) {
    test::WriteOldPackage(core::ImportWorkDir, test::StandardOldPackage());
    // Only this table is spoilt; the rest of the package stays readable.
    QFile damaged(core::ImportWorkDir + "/diplom.db");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a table");
    // Closing flushes the buffered text to disk before the wizard reads the file.
    damaged.close();
    int shown = 0;
    wizard.OnShown = [&](TfmImportOld& w) {
        ++shown;
        Click(w.btnCancel);
    };
    EXPECT_FALSE(wizard.StartOldImport(folder.Dm(), core::ImportWorkDir));
    // The return value is false for a refusal and for a cancel alike; the counter tells them
    // apart. Here the window never appeared.
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(g_boxes, QStringList{kOldPrepareError});
    // Overwrites the spoilt table. The same wizard object is used again, so a failed preparation
    // must leave nothing in it that hinders the next one.
    test::WriteOldPackage(core::ImportWorkDir, test::StandardOldPackage());
    EXPECT_FALSE(wizard.StartOldImport(folder.Dm(), core::ImportWorkDir));
    EXPECT_EQ(shown, 1);
}

// The main window's import: the zip is unpacked and the wizard opens; a transfer shows the
// completion, a cancelled second run none.
TEST_F(ImportOldWindow, MainWindowImportOpensTheWizard) {
    kv::sys::IniFile ini(folder.Path() + "/kvelor.ini");
    core::IniFile = &ini;
    kv::app::ConnectWindows();
    core::RegisterMainFormServices();
    // The package is written outside the work folder, so a request.db found there later can only
    // have come from the zip.
    const QString source = folder.Path() + "/source";
    QDir().mkpath(source);
    test::WriteOldPackage(source, test::StandardOldPackage());
    kv::zip::ZipWriter zip;
    // The files go in under their bare names, without a folder, so that they unpack straight into
    // the work folder.
    for (const QString& name : QDir(source).entryList(QDir::Files)) zip.addFile((source + '/' + name).toStdString(), name.toStdString());
    const QString zipFile = folder.Path() + "/old.zip";
    zip.write(zipFile.toStdString());
    auto& hooks = core::mainFormHooks();
    // Takes the place of the file dialog and gives the same zip on both runs.
    hooks.chooseImportFile = [&](QWidget*, const QString&) { return zipFile; };

    // The main window opens this shared wizard and not the fixture's, so the signer and the
    // callback have to be set on it.
    auto& w = ImportOldWizard();
    w.TransferUi.chooseSigner = wizard.TransferUi.chooseSigner;
    int shown = 0;
    bool cancel = false;
    w.OnShown = [&](TfmImportOld& w) {
        ++shown;
        EXPECT_TRUE(QFileInfo::exists(core::ImportWorkDir + "/request.db"));
        if (cancel) return Click(w.btnCancel);
        Click(w.btnNext);
        ASSERT_TRUE(w.qryRegistry->locate("School_id", 8));
        w.gridRegistry->selectRow(w.qryRegistry->currentIndex());
        Click(w.btnPairSchools);
        Click(w.btnNext);
        Click(w.btnTakeFaculty);
        Click(w.btnNext);
        Click(w.btnTakeSpec);
        Click(w.btnNext);
    };
    core::ImportCommand(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(g_boxes.filter("Імпортування даних завершено").size(), 1) << g_boxes.join(" | ").toStdString();
    // The second run therefore has to unpack the zip anew, which the request.db check in the
    // callback confirms.
    EXPECT_FALSE(QFileInfo::exists(core::ImportWorkDir));  // emptied with the work tables
    EXPECT_EQ(Count("Pack where Pack_num = 18"), 1);

    // Otherwise the completion message of the first run would be found again after the second.
    g_boxes.clear();
    cancel = true;
    core::ImportCommand(nullptr);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(g_boxes.filter("Імпортування даних завершено").isEmpty()) << g_boxes.join(" | ").toStdString();
    // The pointer leads to a local object that ends with this test.
    core::IniFile = nullptr;
    core::startOldImportHook() = {};
    // The shared wizard is deleted while the folder's database and the locals captured by its
    // callback still exist.
    delete &ImportOldWizard();
}

} // namespace
} // namespace kv::exchange::imports
