// The act printout and the acts package window: the parties' dialog and what it stores, the act
// as a PDF read back by pdftotext, and moving and forming from the package window.

#include "acts_fixture.h"

#include "acts/actprint.h"
#include "acts/frmActDataPath.h"
#include "platform/report/output.h"
#include "platform/system/inifile.h"
#include "reports/prereport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv::acts;
using namespace kv::acts::test;
using kv::exchange::test::BoxAnswer;
using kv::exchange::test::Boxes;
using kv::exchange::test::BoxTexts;

namespace {



// The "-" sends the text to standard output and -layout keeps the columns side by side. If the
// tool cannot be started the result is an empty string, so the text checks fail rather than hang;
// the wait ends after 30 seconds.
QString pdfText(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Tests here share one act with three documents and a preview hook that writes a PDF instead of
// opening a window. The counter and the last path let a test tell whether printing took place and
// read what was printed.
class ActPrint : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        BoxAnswer() = QMessageBox::Yes;
        kv::sys::setMessageHook(kv::exchange::test::RecordBox);
        f.AddInstitution();
        f.SetHead("Директор", "Коваль О.О.", "Ліцей №7 м. Києва");
        f.AddAct("ACTDOCS00001", 0, 3);
        // ProducerHead supplies the addressee's name as long as no addressee has been stored.
        kv::sys::IniFile(ActsIniFileName()).writeString("Acts", "ProducerHead", "Петренко П.П.");
        // The hook captures this fixture, so TearDown has to remove it before the object goes
        // away. Every preview overwrites the same file, so lastPdf holds the latest printout only.
        kv::reports::SetReportPreview([this](kv::report::Report& r) {
            ++previews;
            lastPdf = outputDir() + "/act_preview.pdf";
            kv::report::writePdf(r, lastPdf);
            return true;
        });
    }
    void TearDown() override {
        kv::reports::SetReportPreview(nullptr);
        kv::sys::setMessageHook(nullptr);
    }
    // Opens the dialog, lets `inDialog` work, then presses OK (or Cancel when it returns false).
    void print(bool canEdit, std::function<bool(TfrmActPreReport&)> inDialog) {
        // The handler must be queued before the dialog opens, because ShowActPreReport returns
        // only after the dialog is closed. Until then onModal looks again every 10 ms, for at most
        // 200 further tries.
        onModal<TfrmActPreReport>([inDialog](TfrmActPreReport& d) {
            if (inDialog(d)) d.bbtnOk->click();
            else d.bbtnCancel->click();
        });
        ShowActPreReport(nullptr, "ACTDOCS00001", canEdit);
    }
    ActsFolder f;
    int previews = 0;
    QString lastPdf;
};

TEST_F(ActPrint, PdfHoldsBothBlocksTheBodyAndEveryDocument) {
    TfrmActReport form;
    form.Fill(f.Db(), "ACTDOCS00001", {"Директор", "Коваль О.О.", "Ліцей №7"}, {"Директор", "Петренко П.П.", "ДП \"Зорелан\""});
    const QString pdf = outputDir() + "/act.pdf";
    ASSERT_EQ(kv::report::writePdf(form.qrActs, pdf), 1);
    const QString text = pdfText(pdf);
    // The heading has to appear once for each of the two parties.
    EXPECT_EQ(text.count("ЗАТВЕРДЖУЮ"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("АКТ повернення №"));
    // The printed date is today's, not the act's creation date, which AddAct sets to 1 March 2005.
    EXPECT_TRUE(text.contains("від " + QDate::currentDate().toString("dd.MM.yyyy")));
    EXPECT_TRUE(text.contains("та представник ВИКОНАВЦЯ ДП \"Зорелан\""));
    // The quantity is the number of documents added in SetUp.
    EXPECT_TRUE(text.contains("в кількості 3шт."));
    EXPECT_TRUE(text.contains("Директор Ліцей №7"));
    // The stored names have character 8 between surname and initials; the printout has to show a
    // space there.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(text.contains(QString("Прізвище%1 А.Б.").arg(i))) << i;
    EXPECT_TRUE(text.contains("АВ 123456"));
    EXPECT_TRUE(text.contains("(від ВИКОНАВЦЯ)"));
}

TEST_F(ActPrint, DialogStoresOnlyAfterAChangeAndTheSenderIsTheInstitution) {
    // Stores a different sender on purpose: the dialog must still show the head of the act's
    // institution, so these values must not turn up below.
    WriteInfoFrom({"Інший", "Інший", "Інший"});
    QString toPib, fromPib, fromName;
    print(true, [&](TfrmActPreReport& d) {
        toPib = d.edtInfoToDirPib->text();
        fromPib = d.edtInfoFromDirPib->text();
        fromName = d.memInfoFromRName->toPlainText();
        d.grab().save(outputDir() + "/act_prereport.png");
        return true;
    });
    EXPECT_EQ(toPib, "Петренко П.П.");
    EXPECT_EQ(fromPib, "Коваль О.О.");
    EXPECT_EQ(fromName, "Ліцей №7 м. Києва");
    EXPECT_EQ(previews, 1);
    ActRecord stored;
    ReadInfoTo(stored);
    // The first run pressed OK without touching a field, so the act was previewed but the
    // addressee store still reads as empty.
    EXPECT_EQ(stored.Pib, kNoData);

    print(true, [&](TfrmActPreReport& d) {
        d.edtInfoToDirPib->setFocus();
        // End puts the cursor behind the existing text, so the typed letters are appended to it.
        QTest::keyClick(d.edtInfoToDirPib, Qt::Key_End);
        QTest::keyClicks(d.edtInfoToDirPib, " jr");
        return true;
    });
    ReadInfoTo(stored);
    // One edited field is enough to store the whole addressee, including the two defaults that
    // were left as shown.
    EXPECT_EQ(stored, (ActRecord{"Директор", "Петренко П.П. jr", "ДП \"Зорелан\""}));
    EXPECT_EQ(previews, 2);
    EXPECT_TRUE(pdfText(lastPdf).contains("Петренко П.П. jr"));

    print(true, [&](TfrmActPreReport&) { return false; });
    // Cancel must not print, so the count stays at two.
    EXPECT_EQ(previews, 2);
}

TEST_F(ActPrint, SignedActShowsReadOnlyTabsAndStillPrints) {
    // Starts as true so that the test fails if the dialog never appears. The "or" below catches
    // either field being left enabled.
    bool enabled = true;
    print(false, [&](TfrmActPreReport& d) {
        enabled = d.edtInfoToDirPost->isEnabled() || d.memInfoFromRName->isEnabled();
        return true;
    });
    EXPECT_FALSE(enabled);
    EXPECT_EQ(previews, 1);
}

// Two institutions with four acts, dated a day apart: the first institution has one act without
// documents and two with them, the second has one act. The hierarchy is built first because one
// test goes as far as forming a package.
class ActPackWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        BoxAnswer() = QMessageBox::Yes;
        kv::sys::setMessageHook(kv::exchange::test::RecordBox);
        f.BuildHierarchy();
        f.AddInstitution();
        f.SetHead("Директор", "Коваль О.О.", "Ліцей №7");
        // The name is 70 characters long, so that the window has to shorten it.
        f.Dm().tblSchool.insert({{"School_id", 8}, {"School_date", QDate(2003, 9, 1)}, {"Nname", "Я" + QString(69, 'x')}, {"History", "0"}});
        f.AddAct("ACTEMPTY0001", 0, 0, QDateTime(QDate(2005, 1, 1), QTime(9, 0)));
        f.AddAct("ACTDOCS00001", 0, 2, QDateTime(QDate(2005, 1, 2), QTime(9, 0)));
        f.AddAct("ACTDOCS00002", 1, 1, QDateTime(QDate(2005, 1, 3), QTime(9, 0)));
        f.AddAct("ACTOTHER0001", 0, 1, QDateTime(QDate(2005, 1, 4), QTime(9, 0)), 8);
    }
    void TearDown() override { kv::sys::setMessageHook(nullptr); }
    ActsFolder f;
};

TEST_F(ActPackWindow, MoveByActsAndInstitutionsThenForm) {
    TdmActsDataPath dp(f.Db());
    TfrmActDataPath w(dp);
    // Has to be attached before the create button is clicked; the formed package is then read from
    // ui.shown.
    kv::exchange::test::TestFormingUi ui(f);
    w.formingUi = &ui;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "Формування нового пакета");
    ASSERT_EQ(w.rxdbgNewSchool->rowCount(), 2);
    // Three rows, because the fourth act belongs to the other institution. The earliest act,
    // without documents, comes first and is drawn in red.
    ASSERT_EQ(w.rxdbgNewActs->rowCount(), 3);
    EXPECT_EQ(w.rxdbgNewActs->item(0, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(w.bbtnCreateNewPack->isEnabled());

    w.rxdbgNewActs->selectAll();
    w.btnAddSignedRequestIntoNewPack->click();
    // All three acts were selected, but the one without documents is not moved.
    EXPECT_EQ(dp.PackActCount(), 2);
    ASSERT_EQ(w.rxdbgPackActs->rowCount(), 2);
    EXPECT_TRUE(w.bbtnCreateNewPack->isEnabled());

    // Both institutions at once: the long name is cut, the act without documents stays.
    w.rxdbgNewSchool->selectAll();
    w.btnAddSignedRequestIntoNewPack->click();
    EXPECT_EQ(w.ShownSchoolNames.size(), 2);
    // The first 67 characters are kept and three dots added: "Я", 66 letters x and "...".
    EXPECT_TRUE(w.ShownSchoolNames.contains("Я" + QString(66, 'x') + "..."));
    // Two acts were already in the package and the second institution adds one. The act without
    // documents is again left behind as the single remaining row.
    EXPECT_EQ(dp.PackActCount(), 3);
    EXPECT_EQ(w.rxdbgNewActs->rowCount(), 1);

    // Remove one from the package tab, then form.
    w.pcNewPack->setCurrentIndex(1);
    w.rxdbgPackSchool->setCurrentCell(0, 0);
    // Lets the event loop run so that the window is repainted before the screenshot.
    QTest::qWait(150);
    w.grab().save(outputDir() + "/acts_datapath.png");
    w.rxdbgPackActs->setCurrentCell(0, 0);
    w.btnRemoveRequestFromNewPack->click();
    // One of the three acts has been taken out, so two are left to form.
    EXPECT_EQ(dp.PackActCount(), 2);
    w.bbtnCreateNewPack->click();
    // Forming must succeed without a message; the recorded texts are printed if there was one.
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().join('|').toStdString();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].fileName.toLower(), "scho___1.akv");
    // A formed package empties the list, and with nothing in it the create button goes off again.
    EXPECT_EQ(w.rxdbgPackActs->rowCount(), 0);
    EXPECT_FALSE(w.bbtnCreateNewPack->isEnabled());

    // Clearing asks first.
    dp.AddActToPack("ACTOTHER0001");
    // The act was added through the data module, past the window, so the lists have to be re-read
    // before the clear button is used.
    w.RefreshLists();
    BoxAnswer() = QMessageBox::No;
    w.bbtnClearNewPack->click();
    EXPECT_EQ(dp.PackActCount(), 1);
    BoxAnswer() = QMessageBox::Yes;
    w.bbtnClearNewPack->click();
    EXPECT_EQ(dp.PackActCount(), 0);
    EXPECT_EQ(BoxTexts().back(), "Ви дійсно бажаєте очистити пакет ?");
}

} // namespace
