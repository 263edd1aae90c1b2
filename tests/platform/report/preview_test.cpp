// The preview window on the offscreen platform.

#include "platform/report/preview_dialog.h"
#include "report_test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace kv::report::test {
namespace {

template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(ReportPreview, NavigatesPagesAndZooms) {
    const SampleData data = makeSampleData();
    auto report = makeSampleReport(*data.source);
    PreviewDialog dialog(*report);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* label = child<QLabel>(dialog, "labelPage");
    auto* next = child<QPushButton>(dialog, "btnNext");
    auto* prior = child<QPushButton>(dialog, "btnPrior");
    auto* last = child<QPushButton>(dialog, "btnLast");
    auto* first = child<QPushButton>(dialog, "btnFirst");
    auto* view = child<QLabel>(dialog, "pageView");
    ASSERT_TRUE(label && next && prior && last && first && view);

    EXPECT_EQ(label->text(), QStringLiteral("Сторінка 1 з 3"));
    EXPECT_FALSE(prior->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("Сторінка 2 з 3"));
    EXPECT_EQ(dialog.currentPage(), 1);
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("Сторінка 3 з 3"));
    EXPECT_FALSE(next->isEnabled());
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("Сторінка 1 з 3"));
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    EXPECT_EQ(dialog.currentPage(), 1);

    const int width100 = view->pixmap().width();
    QTest::mouseClick(child<QPushButton>(dialog, "btnZoomIn"), Qt::LeftButton);
    EXPECT_EQ(dialog.zoom(), 125);
    EXPECT_EQ(child<QComboBox>(dialog, "cbZoom")->currentText(), QStringLiteral("125%"));
    EXPECT_GT(view->pixmap().width(), width100);
    EXPECT_EQ(child<QComboBox>(dialog, "cbZoom")->toolTip(), QStringLiteral("Масштаб"));
    EXPECT_EQ(child<QPushButton>(dialog, "btnPrint")->text(), QStringLiteral("Друк"));
    EXPECT_EQ(child<QPushButton>(dialog, "btnSavePdf")->text(), QStringLiteral("Зберегти у PDF"));
}

TEST(ReportPreview, SavingFromThePreviewRunsTheEventsAgain) {
    const SampleData data = makeSampleData(3);
    auto report = makeSampleReport(*data.source);
    int runs = 0;
    report->band(BandKind::Title).beforePrint = [&runs](BandPrint&) { ++runs; };
    PreviewDialog dialog(*report);
    EXPECT_EQ(runs, 1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    EXPECT_TRUE(dialog.saveAsPdf(pdf));
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(pdfText(pdf).contains(data.source->value(2, QStringLiteral("Pib")).toString()));
}

TEST(ReportPreview, ShowPreviewIsModalAndSkipsAReportWithoutPages) {
    const SampleData data = makeSampleData(3);
    auto report = makeSampleReport(*data.source);
    bool sawModal = false;
    QTimer::singleShot(0, [&sawModal] {
        auto* d = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
        sawModal = d != nullptr;
        if (d) d->accept();
    });
    EXPECT_TRUE(showPreview(*report));
    EXPECT_TRUE(sawModal);

    RecordDataSource empty({QStringLiteral("Faculty"), QStringLiteral("Pib"), QStringLiteral("Birthday"), QStringLiteral("Cnt")});
    auto none = makeSampleReport(empty);
    none->printIfEmpty = false;
    EXPECT_FALSE(showPreview(*none));
}

} // namespace
} // namespace kv::report::test
