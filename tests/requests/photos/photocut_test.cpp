#include "requests/photos/photocut.h"

#include <gtest/gtest.h>

using namespace kv::requests;

namespace {

QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return img;
}

} // namespace

TEST(FrameSourceRect, FollowsTheFrameAndStaysInsideThePicture) {
    struct Case {
        const char* what;
        QPoint frame, picture;
        QSize natural, displayed;
        QRect expected;
    };
    const QPoint at(15, 15);
    const Case cases[] = {
        {"natural size, frame on the corner: the first row and column are cut away", at, at, {192, 240}, {192, 240},
         QRect(QPoint(1, 1), QPoint(191, 239))},
        {"frame left of and above the picture starts at its edge", at - QPoint(50, 60), at, {192, 240}, {192, 240},
         QRect(QPoint(0, 0), QPoint(141, 179))},
        {"frame past the right and bottom edges ends at them", at + QPoint(100, 200), at, {192, 240}, {192, 240},
         QRect(QPoint(101, 201), QPoint(191, 239))},
        {"zoomed out to half: two natural pixels for one shown", at, at, {400, 500}, {200, 250},
         QRect(QPoint(2, 2), QPoint(383, 479))},
        {"frame wholly right of the picture", at + QPoint(192, 0), at, {192, 240}, {192, 240}, QRect()},
        {"frame wholly above the picture", at - QPoint(0, 240), at, {192, 240}, {192, 240}, QRect()},
        {"no picture", at, at, {0, 240}, {0, 240}, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameSourceRect(c.frame, c.picture, c.natural, c.displayed), c.expected) << c.what;
}

TEST(StretchToPhoto, RepeatsRowsAndColumnsWithoutSmoothing) {
    const QImage src = pattern(192, 240);
    const QImage out = StretchToPhoto(src, QRect(QPoint(1, 1), QPoint(191, 239)));
    ASSERT_EQ(out.size(), QSize(192, 240));
    EXPECT_EQ(out.format(), QImage::Format_RGB888);
    EXPECT_EQ(out.pixel(0, 0), src.pixel(1, 1));
    EXPECT_EQ(out.pixel(191, 239), src.pixel(191, 239));
    // Every result pixel is a source pixel of the part: nothing is blended.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 192; x += 5) {
            const QRgb p = out.pixel(x, y);
            EXPECT_EQ(qBlue(p), (qRed(p) + qGreen(p)) % 256);
        }
    // A small part is enlarged: one source pixel fills a block.
    const QImage up = StretchToPhoto(src, QRect(10, 20, 2, 2));
    EXPECT_EQ(up.pixel(0, 0), src.pixel(10, 20));
    EXPECT_EQ(up.pixel(95, 119), src.pixel(10, 20));
    EXPECT_EQ(up.pixel(96, 120), src.pixel(11, 21));

    EXPECT_TRUE(StretchToPhoto(src, QRect()).isNull());
    EXPECT_TRUE(StretchToPhoto(src, QRect(100, 100, 200, 10)).isNull());
}

TEST(Zoom, StepsAndLimits) {
    EXPECT_EQ(ZoomOutSize({200, 300}), QSize(182, 273));
    EXPECT_EQ(ZoomOutSize({182, 273}), QSize(182, 273));  // width no longer above 192
    EXPECT_EQ(ZoomOutSize({300, 240}), QSize(300, 240));  // height no longer above 240
    EXPECT_EQ(ZoomInSize({192, 240}), QSize(211, 264));
    EXPECT_EQ(ZoomInSize({9999, 100}), QSize(10999, 110));
    EXPECT_EQ(ZoomInSize({10000, 100}), QSize(10000, 100));
}
