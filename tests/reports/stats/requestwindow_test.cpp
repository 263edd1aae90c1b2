// The request window's "Неповна інформація" with the report's own dialogs connected.

#include "stats_fixture.h"

#include "core/mytypes.h"
#include "platform/report/preview_dialog.h"
#include "reports/stats/nondata.h"
#include "requests/window/frmAnketa.h"
#include "requests/window/frmRequest.h"
#include "requests/window/requestwindowhooks.h"

#include "report_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace kv::requests;

namespace {

// Opens real request windows on the fixture database. The hooks, the editor registration and
// fmAnketa are globals that outlive a test, so TearDown resets them.
class NonDataWindowTest : public StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        kv::report::test::pinLiberationSans();   // also brings the shared application object
        okrDictionary();
        kv::core::CurrentNodeId = QStringLiteral("NODE00000001");
        school(7, QStringLiteral("Ліцей №7"), 1, "01", {});
        // Both requests share school, document kind and date and differ in the group name, so 11-А
        // or 11-Б in the printed text tells which request the report was run for.
        request("R00000000001", 7, 2, QDate(2004, 6, 1), 0, "0", "0", {}, QStringLiteral("11-А"));
        request("R00000000002", 7, 2, QDate(2004, 6, 1), 0, "0", "0", {}, QStringLiteral("11-Б"));
        for (const char* r : {"R00000000001", "R00000000002"}) persons(QLatin1String(r), 1, "0");
        editor = new TfmAnketa;
        fmAnketa = editor;
        SetAnketaEditor(editor);
    }
    void TearDown() override {
        // The hooks and both references to the editor are cleared before the editor is deleted, so
        // nothing global is left pointing at a destroyed object.
        requestWindowHooks().nonDataOptions = nullptr;
        requestWindowHooks().nonDataReport = nullptr;
        SetAnketaEditor(nullptr);
        fmAnketa = nullptr;
        delete editor;
        StatsDbTest::TearDown();
    }
    TfmAnketa* editor = nullptr;
};

// With no hooks set the button must be disabled; with both set, before the second window is built,
// it must work. The window is opened on the second request, so a report over the first one or over
// both would be noticed.
TEST_F(NonDataWindowTest, CommandRunsTheReportOverItsRequest) {
    {
        TfmRequest without(QStringLiteral("R00000000001"));
        without.show();
        EXPECT_FALSE(without.sbNonData->isEnabled());
    }
    requestWindowHooks().nonDataOptions = [](QWidget* parent) { return kv::reports::stats::ShowNonDataOptions(parent); };
    requestWindowHooks().nonDataReport = [](QWidget* parent, const QString& id) {
        kv::reports::stats::ShowNonDataReport(parent, id);
    };
    kv::core::NonDataFields = 0;
    TfmRequest window(QStringLiteral("R00000000002"));
    window.show();
    ASSERT_TRUE(window.sbNonData->isEnabled());

    QStringList shownText;
    // Two modal dialogs follow each other inside one click. The outer timer fires in the loop of
    // the options dialog and queues the inner one before pressing OK, so that one is pending when
    // the preview becomes the active modal window.
    QTimer::singleShot(0, [&] {
        auto* options = qobject_cast<kv::reports::stats::TfrmNonData*>(QApplication::activeModalWidget());
        ASSERT_NE(options, nullptr);
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<kv::report::PreviewDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(preview, nullptr);
            // The text is copied out while the preview is open; the checks on it run after the
            // command has returned.
            shownText = preview->laidOut().pageText(0);
            preview->close();
        });
        options->buttonOk->click();
    });
    window.sbNonData->click();
    EXPECT_TRUE(shownText.contains(QStringLiteral("11-Б"))) << shownText.join('|').toStdString();
    EXPECT_FALSE(shownText.contains(QStringLiteral("11-А")));
    // NonDataFields is global, so without this line the 0 set above would carry over into later
    // tests of the same process.
    kv::core::NonDataFields = 7;
}

} // namespace
