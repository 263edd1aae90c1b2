// The request window's print command through the program's wiring: the pre-print dialog preset
// from the request, the form chosen by the document type, and Cancel.

#include "reports_fixture.h"

#include "platform/text/qt_text.h"

#include "requests/window/frmRequest.h"
#include "requests/window/requestwindowhooks.h"
#include "wiring.h"

#include <QFile>
#include <QFileDialog>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kv::reports;

class PrintCommandTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        saved = kv::requests::requestWindowHooks();
        kv::requests::requestWindowHooks() = {};
    }
    void TearDown() override {
        kv::requests::requestWindowHooks() = saved;
        ReportsTest::TearDown();
    }
    // Clicks "Друкувати заявку" in the request's window; `inDialog` answers the dialog.
    void clickPrint(const QString& request, std::function<void(TfrmPreReport&)> inDialog) {
        kv::requests::TfmRequest window(request);
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(window.sbPrintRequest->isEnabled());
        EXPECT_EQ(window.sbPrintRequest->toolTip(), "Друкувати заявку");
        onDialog(std::move(inDialog));
        window.sbPrintRequest->click();
    }

    kv::requests::RequestWindowHooks saved;
};

TEST_F(PrintCommandTest, PrintButtonWaitsForTheHooks) {
    addReq("W0", 2, {{"Certificated", QDate(2024, 6, 28)}});
    {
        kv::requests::TfmRequest window("W0");
        window.show();
        EXPECT_FALSE(window.sbPrintRequest->isEnabled());
    }
    kv::app::ConnectWindows();
    kv::requests::TfmRequest window("W0");
    window.show();
    EXPECT_TRUE(window.sbPrintRequest->isEnabled());
}

TEST_F(PrintCommandTest, DialogIsPresetAndTheTypeChoosesTheForm) {
    kv::app::ConnectWindows();
    const struct {
        const char* request;
        int okr;
        const char* column;   // a caption only the chosen form has
    } cases[] = {{"W2", 2, "Примітка"}, {"W11", 11, "Джерело оплати"}, {"W12", 12, "Джерело оплати"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        addReq(c.request, c.okr, {{"Certificated", QDate(2024, 6, 28)}});
        addPers(c.request, QString(c.request) + "A", "Бондар\bОлег");
        QString school, respon;
        QDate date;
        int margin = -1;
        clickPrint(c.request, [&](TfrmPreReport& d) {
            school = d.txtSchool->text();
            date = d.dateRet->date();
            respon = d.txtRespon->text();
            margin = d.spinTopMargin->value();
            EXPECT_EQ(d.windowTitle(), "Відповідальний");
            d.buttonOk->click();
        });
        EXPECT_EQ(school, "Київський коледж зв'язку");
        EXPECT_EQ(date, QDate(2024, 6, 28));
        EXPECT_EQ(respon, "");
        EXPECT_EQ(margin, 0);
        ASSERT_EQ(laidOut.pageCount(), 1);
        const QStringList page = laidOut.pageText(0);
        EXPECT_TRUE(page.join(' ').contains(QString::fromUtf8(c.column)));
        EXPECT_TRUE(page.contains("Бондар Олег"));
    }
    EXPECT_EQ(previews, 3);
}

TEST_F(PrintCommandTest, CancelPrintsNothing) {
    kv::app::ConnectWindows();
    addReq("W3", 11, {{"Certificated", QDate(2024, 6, 28)}});
    addPers("W3", "W3A", "Бондар\bОлег");
    bool shown = false;
    clickPrint("W3", [&](TfrmPreReport& d) {
        shown = true;
        d.buttonCancel->click();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(fixture::asked.isEmpty());
}

// The text export writes the request window's list as it stands: filtered and sorted, or the
// cancelled questionnaires when they are shown.
TEST_F(PrintCommandTest, TextExportFollowsTheWindowsList) {
    kv::app::ConnectWindows();
    kv::requests::requestWindowHooks().anketaFilter = [](QWidget*, int, std::optional<kv::core::TAnketaFilter>& f) {
        f.emplace();
        f->Condition = QStringLiteral(" and Payment='1'");
        f->Description = QStringLiteral("контракт");
        return true;
    };
    addReq("E1", 2, {}, 0);
    const QString S(QChar(8));
    addPers("E1", "A1", "Антонюк" + S + "Іван" + S, 0, "0", "1");
    addPers("E1", "A2", "Бойко" + S + "Петро" + S, 0, "0", "1");
    addPers("E1", "A3", "Вовк" + S + "Олег" + S, 0, "0", "0");
    addPers("E1", "A4", "Гнатюк" + S + "Ігор" + S, 0, "0", "1", "2");
    dm.tblAnketa.update({{"Birthday", QDate(2003, 1, 1)}}, {"Anketa_id"}, {"A2"});
    kv::requests::TfmRequest window("E1");
    window.resize(900, 600);
    window.show();
    window.sbAnketaFilter->click();
    int birthday = -1;
    for (int c = 0; c < window.rxdbgAnketa->model()->columnCount(); ++c)
        if (window.rxdbgAnketa->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Народження")) birthday = c;
    ASSERT_GE(birthday, 0);
    window.SortBy(birthday);

    QTemporaryDir out;
    const QString path = out.filePath("list.txt");
    auto exportedSurnames = [&] {
        QFile::remove(path);
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->selectFile(path);
            QMetaObject::invokeMethod(d, "accept");
        });
        window.miExportText->trigger();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList surnames;
        for (const QString& line : kv::text::fromCp1251(f.readAll()).split("\r\n", Qt::SkipEmptyParts))
            surnames << line.section('\t', 0, 0);
        return surnames;
    };
    EXPECT_EQ(exportedSurnames(), (QStringList{"Бойко", "Антонюк"}));
    window.speedRecycle->setChecked(true);
    EXPECT_EQ(exportedSurnames(), QStringList{"Гнатюк"});
}
