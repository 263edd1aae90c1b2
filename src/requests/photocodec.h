#pragma once
// Questionnaire photos are stored as JPEG: decoded and encoded with libjpeg itself, baseline,
// 24-bit colour, quality 90.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kv::requests {

inline constexpr int kPhotoQuality = 90;

// The picture the JPEG bytes hold (Format_RGB888), or a null image with the decoder's message in
// `error` when the bytes are no JPEG or are damaged.
QImage DecodeJpeg(const QByteArray& bytes, QString* error = nullptr);

// Baseline JPEG of the picture in 24-bit colour at the given quality; empty when the picture is
// null or has no width or height.
QByteArray EncodeJpeg(const QImage& image, int quality = kPhotoQuality);

// Width and height from the JPEG header alone, without decoding the pixels; false when the bytes
// are no JPEG.
bool JpegSize(const QByteArray& bytes, int& width, int& height);

} // namespace kv::requests
