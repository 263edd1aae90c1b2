// The request window's print command through the program's wiring: the pre-print dialog preset
// from the request, the form chosen by the document type, and Cancel.

#include "reports_fixture.h"

#include "requests/window/frmRequest.h"
#include "requests/window/requestwindowhooks.h"
#include "wiring.h"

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
