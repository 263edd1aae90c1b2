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

// Antialiasing may differ by a shade here and there between font engines; a real change (a moved
// band, a lost line) changes far more pixels than the allowance.
struct Difference {
    double changedShare = 0;   // of pixels differing by more than a fifth of the range
    double meanDelta = 0;      // mean of the per-pixel largest channel difference
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    const qint64 n = qint64(a.width()) * a.height();
    qint64 changed = 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                        std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            sum += delta;
            if (delta > 51) ++changed;
        }
    }
    d.changedShare = double(changed) / double(n);
    d.meanDelta = sum / double(n);
    return d;
}

TEST(ReportRender, FirstPageMatchesTheKeptReference) {
    const SampleData data = makeSampleData();
    auto report = makeSampleReport(*data.source);
    const QImage page = renderPage(*report, 0, kDpi).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(496, 702));

    const QString refPath = QStringLiteral(KV_TEST_FIXTURES) + QStringLiteral("/report/sample_page1.png");
    if (!QFile::exists(refPath)) {
        QDir().mkpath(QStringLiteral(KV_TEST_FIXTURES) + QStringLiteral("/report"));
        // grey is enough for black print and keeps the kept file small
        ASSERT_TRUE(page.convertToFormat(QImage::Format_Grayscale8).save(refPath, "PNG"));
        GTEST_SKIP() << "reference written to " << refPath.toStdString() << "; keep it with the tests";
    }
    const QImage ref = QImage(refPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ref.size(), page.size());
    const Difference d = compare(page, ref);
    EXPECT_LT(d.changedShare, 0.003) << "mean delta " << d.meanDelta;
    EXPECT_LT(d.meanDelta, 1.5) << "changed share " << d.changedShare;
}

TEST(ReportRender, ComparisonNoticesAMovedBand) {
    const SampleData data = makeSampleData();
    auto report = makeSampleReport(*data.source);
    const QImage a = renderPage(*report, 0, kDpi).convertToFormat(QImage::Format_RGB32);
    report->topMargin += 3;
    const QImage b = renderPage(*report, 0, kDpi).convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(compare(a, b).changedShare, 0.003);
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
