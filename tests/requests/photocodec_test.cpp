/*
 * A gradient picture built in memory is encoded with EncodeJpeg, and the bytes are then checked by
 * libjpeg directly, by JpegSize and by decoding them again. The damage tests patch or shorten a
 * good stream, mostly at offsets found from its own markers. A refusal shows as a null image, with
 * the reason in the error string. The last test sets the opposite limit: stray bytes between
 * segments must not cause a refusal.
 */
#include "requests/photocodec.h"

#include <QColor>
#include <gtest/gtest.h>

#include <cstdio>
extern "C" {
#include <jpeglib.h>
}

using namespace kv::requests;

namespace {
// No channel wraps past one byte: x ends at 191, y at 239 and blue at (191 + 239) / 2 = 215. The
// smooth slopes also keep the JPEG loss small enough for the round-trip limit.
QImage sample() {
    QImage img(192, 240, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x, y, (x + y) / 2));
    return img;
}

// What an independent reading of the stream says about it.
struct StreamFacts {
    bool baseline = false;
    int components = 0;
    int lumaQ0 = 0;  // first coefficient of the luminance quantisation table
};
StreamFacts readFacts(const QByteArray& bytes) {
    StreamFacts f;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg's standard handler exits the process on a fatal error, so pass only streams that are
    // expected to be good.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    f.baseline = !cinfo.progressive_mode && !cinfo.arith_code && cinfo.data_precision == 8;
    f.components = cinfo.num_components;
    f.lumaQ0 = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : 0;
    jpeg_destroy_decompress(&cinfo);
    return f;
}
} // namespace

TEST(PhotoCodec, EncodesBaseline24BitAtQuality90) {
    const QByteArray jpeg = EncodeJpeg(sample());
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const StreamFacts f = readFacts(jpeg);
    EXPECT_TRUE(f.baseline);
    EXPECT_EQ(f.components, 3);
    // The standard luminance table's first value 16, scaled for quality 90: 16 * 20 / 100 = 3.
    EXPECT_EQ(f.lumaQ0, 3);
    int w = 0, h = 0;
    ASSERT_TRUE(JpegSize(jpeg, w, h));
    EXPECT_EQ(w, 192);
    EXPECT_EQ(h, 240);
}

TEST(PhotoCodec, RoundTripKeepsThePicture) {
    const QImage src = sample();
    const QImage back = DecodeJpeg(EncodeJpeg(src));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), src.size());
    long long diff = 0;
    for (int y = 0; y < src.height(); y += 7)
        for (int x = 0; x < src.width(); x += 7) {
            const QColor a = src.pixelColor(x, y), b = back.pixelColor(x, y);
            diff += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    // Every 7th pixel gives 28 columns and 35 rows, 980 samples. The limit applies to the three
    // channel differences added together, so it allows about 4 per channel.
    EXPECT_LT(diff / ((src.width() / 7 + 1) * (src.height() / 7 + 1)), 12);
}

TEST(PhotoCodec, DamagedOrEmptyBytesAreRefused) {
    QString error;
    EXPECT_TRUE(DecodeJpeg(QByteArray(), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(DecodeJpeg(QByteArray("not a jpeg at all"), &error).isNull());
    const QByteArray good = EncodeJpeg(sample());
    EXPECT_TRUE(DecodeJpeg(good.left(20), &error).isNull() || !error.isEmpty());
    int w, h;
    EXPECT_FALSE(JpegSize(QByteArray("xx"), w, h));
    EXPECT_TRUE(EncodeJpeg(QImage()).isEmpty());
}

namespace {
// The photo with the dimensions its frame header claims replaced.
QByteArray claiming(QByteArray jpeg, int width, int height) {
    // After the two marker bytes come a two-byte length and one byte of precision, so height sits
    // at +5 and width at +7, high byte first: 52000 is 0xCB20, stored as 0xCB, 0x20.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    EXPECT_GT(sof, 0);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width);
    return jpeg;
}
// Where the entropy-coded data starts: after the start-of-scan segment.
qsizetype scanData(const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    // The segment length counts its own two bytes but not the marker. With three components it is
    // 12, so the data starts at sos + 14.
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}
} // namespace

TEST(PhotoCodec, HostilePhotosAreRefusedAsDamaged) {
    const QByteArray good = EncodeJpeg(sample());
    const qsizetype data = scanData(good);
    QByteArray markerInside = good;
    // Two bytes replace two, so the stream keeps its length and only the marker is out of place.
    markerInside.replace(data + 200, 2, "\xFF\xD0");  // a restart marker the stream never set
    QByteArray resync = good;
    resync.replace(data + 200, 2, "\xFF\xC4");  // a table marker in the middle of the data
    QByteArray garbled = good;
    for (qsizetype i = data + 100; i < data + 400; ++i) garbled[i] = char(0x55);

    const std::pair<const char*, QByteArray> cases[] = {
        {"52000x65000 in the header", claiming(good, 52000, 65000)},
        {"16000x20000 in the header", claiming(good, 16000, 20000)},
        {"cut in the middle of the data", good.left(good.size() / 2)},
        {"cut just before the end marker", good.left(good.size() - 2 - 100)},
        {"a marker inside the data", markerInside},
        {"a stray marker forcing a resync", resync},
        {"garbled entropy data", garbled},
    };
    for (const auto& [what, bytes] : cases) {
        QString error;
        EXPECT_TRUE(DecodeJpeg(bytes, &error).isNull()) << what;
        EXPECT_FALSE(error.isEmpty()) << what;
    }
}

TEST(PhotoCodec, ExtraneousBytesBeforeAMarkerAreHarmless) {
    QByteArray jpeg = EncodeJpeg(sample());
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string at once.
    jpeg.insert(jpeg.indexOf("\xFF\xDB"), QByteArray("\x00\x11\x22", 3));  // as some cameras leave them
    QString error;
    const QImage picture = DecodeJpeg(jpeg, &error);
    EXPECT_FALSE(picture.isNull()) << error.toStdString();
    EXPECT_EQ(picture.size(), QSize(192, 240));
}
