#pragma once
// The arithmetic of the photo editor: where the 192×240 frame falls in the blank's natural pixels,
// the stretching of that part to the photo, and the zoom steps.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kv::requests {

inline constexpr int kPhotoWidth = 192;
inline constexpr int kPhotoHeight = 240;

// The frame at `framePos` over a blank picture at `picturePos` (both in the blank area's
// coordinates) shown at `displayed` size with `natural` size: the part of the natural picture
// under the frame. Each edge is put inside the picture, so the rectangle never reaches outside it;
// empty when the frame does not cover the picture at all.
QRect FrameSourceRect(QPoint framePos, QPoint picturePos, QSize natural, QSize displayed);

// `part` of `picture`, stretched to 192×240 by dropping or repeating rows and columns (no
// smoothing), in 24-bit colour. Null when `part` is empty or outside the picture.
QImage StretchToPhoto(const QImage& picture, const QRect& part);

// One zoom step of the displayed size; the size itself when the step is not allowed (in: width
// 10000 or more; out: width 192 or less, or height 240 or less).
QSize ZoomInSize(QSize displayed);
QSize ZoomOutSize(QSize displayed);

} // namespace kv::requests
