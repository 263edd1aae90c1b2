#include "requests/photos/photocut.h"

#include <algorithm>
#include <cmath>

namespace kv::requests {

QRect FrameSourceRect(QPoint framePos, QPoint picturePos, QSize natural, QSize displayed) {
    if (natural.isEmpty() || displayed.isEmpty()) return {};
    // Natural pixels per displayed pixel.
    const double k = double(natural.width()) / double(displayed.width());
    auto edge = [k](int displayedOffset, int limit) {
        const double v = std::max(0, displayedOffset) * k;
        return int(std::min<double>(std::trunc(v), limit));
    };
    const int left = edge(framePos.x() + 1 - picturePos.x(), natural.width());
    const int top = edge(framePos.y() + 1 - picturePos.y(), natural.height());
    const int right = edge(framePos.x() + kPhotoWidth - picturePos.x(), natural.width());
    const int bottom = edge(framePos.y() + kPhotoHeight - picturePos.y(), natural.height());
    if (right <= left || bottom <= top) return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QImage StretchToPhoto(const QImage& picture, const QRect& part) {
    if (part.isEmpty() || !picture.rect().contains(part)) return {};
    const QImage src = picture.convertToFormat(QImage::Format_RGB888);
    QImage out(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888);
    for (int y = 0; y < kPhotoHeight; ++y) {
        const int sy = part.top() + int(qint64(y) * part.height() / kPhotoHeight);
        const uchar* in = src.constScanLine(sy);
        uchar* line = out.scanLine(y);
        for (int x = 0; x < kPhotoWidth; ++x) {
            const int sx = part.left() + int(qint64(x) * part.width() / kPhotoWidth);
            std::copy_n(in + 3 * sx, 3, line + 3 * x);
        }
    }
    return out;
}

QSize ZoomInSize(QSize displayed) {
    if (displayed.width() >= 10000) return displayed;
    return QSize(int(std::lround(displayed.width() * 1.1)), int(std::lround(displayed.height() * 1.1)));
}

QSize ZoomOutSize(QSize displayed) {
    if (displayed.width() <= kPhotoWidth || displayed.height() <= kPhotoHeight) return displayed;
    return QSize(int(std::lround(displayed.width() * 0.909)), int(std::lround(displayed.height() * 0.909)));
}

} // namespace kv::requests
