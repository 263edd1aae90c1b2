// The picture fuzz entry point over damaged photos and clipboard bitmaps: fixed-seed mutations and
// cut copies of a JPEG and of bitmaps in each header form. It must neither crash, hang nor throw;
// the sanitizer build checks the reads and the allocations.

#include "requests/photocodec.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace kv::requests;

namespace {

void feed(const QByteArray& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

QImage face() {
    QImage img(60, 75, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 4, y * 3, (x * y) % 256));
    return img;
}

// The bitmap Qt writes for `img`, without its file header, as the clipboard holds it.
QByteArray dib(const QImage& img) {
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "BMP"));
    return bmp.mid(14);
}

// The same pixels under the 12-byte header form: 24 bits, rows bottom-up.
QByteArray oldDib(const QImage& img) {
    QByteArray b;
    auto le = [&b](unsigned v, int n) { for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 0xFF); };
    le(12, 4); le(unsigned(img.width()), 2); le(unsigned(img.height()), 2); le(1, 2); le(24, 2);
    const int pad = (4 - img.width() * 3 % 4) % 4;
    for (int y = img.height() - 1; y >= 0; --y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            b += char(qBlue(c)); b += char(qGreen(c)); b += char(qRed(c));
        }
        b += QByteArray(pad, '\0');
    }
    return b;
}

void mutate(const QByteArray& original, uint32_t seed, int rounds, int headerBytes) {
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        QByteArray b = original;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the headers, where the dimensions, tables and lengths are.
            const qsizetype limit = (rng() % 3 != 0) ? std::min<qsizetype>(b.size(), headerBytes) : b.size();
            const qsizetype at = qsizetype(rng() % size_t(limit));
            switch (rng() % 3) {
            case 0: b[at] = char(rng()); break;
            case 1: b[at] = char(b[at] ^ char(1u << (rng() % 8))); break;
            default: b[at] = char((rng() % 2) ? 0xff : 0x00); break;
            }
        }
        if (round % 25 == 0) b.truncate(qsizetype(rng() % size_t(b.size())));
        feed(b);
    }
}

} // namespace

TEST(PictureFuzzRegression, MutatedAndCutPhotos) {
    const QByteArray jpeg = EncodeJpeg(face());
    ASSERT_FALSE(jpeg.isEmpty());
    feed(jpeg);
    mutate(jpeg, 20240613, 2000, int(jpeg.indexOf("\xFF\xDA")) + 14);
    for (qsizetype cut = 0; cut < jpeg.size(); cut += 37) feed(jpeg.left(cut));
}

TEST(PictureFuzzRegression, MutatedAndCutClipboardBitmaps) {
    const QImage img = face();
    QImage indexed = img.convertToFormat(QImage::Format_Indexed8);
    const QByteArray forms[] = {dib(img), dib(indexed), dib(img.convertToFormat(QImage::Format_ARGB32)), oldDib(img)};
    uint32_t seed = 11;
    for (const QByteArray& d : forms) {
        feed(d);
        mutate(d, seed++, 800, 60);
        for (qsizetype cut = 0; cut < d.size(); cut += 101) feed(d.left(cut));
    }
}
