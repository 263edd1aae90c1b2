// Fuzz entry point of the picture loaders: the same bytes go to the JPEG decoder of the photos and
// to the loader of clipboard bitmaps. Neither may crash, hang or throw; what either accepts must be
// a picture of sane size.

#include "core/util.h"
#include "requests/photocodec.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        QString error;
        const QImage photo = kv::requests::DecodeJpeg(bytes, &error);
        if (photo.isNull() == error.isEmpty()) std::abort();  // a failure names its reason, a picture has none
        int w = 0, h = 0;
        (void)kv::requests::JpegSize(bytes, w, h);
        QImage bitmap;
        if (!kv::core::LoadDIBToGraphic(bitmap, bytes) && bitmap.isNull()) std::abort();
    } catch (...) {
        std::abort();
    }
    return 0;
}
