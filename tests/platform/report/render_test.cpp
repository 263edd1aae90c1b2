// One page of the sample report as a picture, against the kept reference.

#include "platform/report/output.h"
#include "report_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

namespace kv::report::test {
namespace {

constexpr double kDpi = 60;

TEST(ReportRender, FirstPageMatchesTheKeptReference) {
    const SampleData data = makeSampleData();
    auto report = makeSampleReport(*data.source);
    const QImage page = renderPage(*report, 0, kDpi).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(496, 702));

    if (!matchesKeptPicture(page, QStringLiteral("sample_page1.png")))
        GTEST_SKIP() << "reference written; keep it with the tests";
}

TEST(ReportRender, ComparisonNoticesAMovedBand) {
    const SampleData data = makeSampleData();
    auto report = makeSampleReport(*data.source);
    const QImage a = renderPage(*report, 0, kDpi).convertToFormat(QImage::Format_RGB32);
    report->topMargin += 3;
    const QImage b = renderPage(*report, 0, kDpi).convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(compare(a, b).changedShare, kMaxChangedShare);
}

} // namespace
} // namespace kv::report::test

namespace kv::report::test {
namespace {

TEST(ReportRender, PicturesKeepTheirAspectInsideTheirPlace) {
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    Report r;
    r.leftMargin = r.topMargin = 0;
    r.band(BandKind::Title).addPicture(red, 10, 10, 40, 40);   // 2:1 into a square: 40 × 20 mm, centred
    const QImage page = renderPage(r, 0, 25.4);                 // one pixel a millimetre
    EXPECT_EQ(page.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(30, 15), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(30, 45), QColor(Qt::white));
}

} // namespace
} // namespace kv::report::test
