#include "crypto/ui/RndSensor.h"

#include <QMouseEvent>
#include <QPainter>

#include <chrono>

namespace kv::crypto {

TRandomSensor::TRandomSensor(QWidget* parent)
    : QWidget(parent),
      strokes_(static_cast<std::minstd_rand::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count())) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  FitBitmap();
}

// A hidden control gets its resize event only when shown, so the bitmap is also fitted before use.
void TRandomSensor::FitBitmap() {
  const QSize size = this->size().expandedTo(QSize(1, 1));
  if (bitmap_.size() == size) return;
  QImage next(size, QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!bitmap_.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, bitmap_);
  }
  bitmap_ = next;
}

void TRandomSensor::Clear() {
  bitmap_.fill(Qt::white);
  update();
  SetLineCount(0);
}

void TRandomSensor::SetLineCount(int count) {
  if (count == lineCount_) return;
  lineCount_ = count;
  state_ = lineCount_ >= kLinesNeeded;
  emit OnStateChange(this, state_);
}

void TRandomSensor::FillFromBitmap(std::vector<uint32_t>& data) {
  FitBitmap();
  const int w = bitmap_.width(), h = bitmap_.height();
  data.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  // Byte x of a row for x below the width, so the rows of the upper half fill half the array.
  for (int y = 0; y < h / 2; ++y) {
    const uchar* row = bitmap_.constScanLine(y);
    for (int x = 0; x < w; ++x) data[static_cast<std::size_t>(w) * y + x] = row[x];
  }
}

const std::vector<uint32_t>& TRandomSensor::GetSeedData() {
  if (!state_) {
    seedData_.clear();
  } else {
    FillFromBitmap(seedData_);
  }
  return seedData_;
}

const std::vector<uint32_t>& TRandomSensor::GetKeyData() {
  if (!state_) {
    keyData_.clear();
  } else {
    FillFromBitmap(keyData_);
  }
  return keyData_;
}

void TRandomSensor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, bitmap_);
}

void TRandomSensor::mousePressEvent(QMouseEvent* event) {
  FitBitmap();
  drawing_ = true;
  pen_ = event->position().toPoint();
}

void TRandomSensor::mouseMoveEvent(QMouseEvent* event) {
  if (!drawing_) return;
  FitBitmap();
  const QPoint to = event->position().toPoint();
  std::uniform_int_distribution<int> xs(1, std::max(1, bitmap_.width()));
  std::uniform_int_distribution<int> ys(1, std::max(1, bitmap_.height()));
  std::uniform_int_distribution<unsigned> colours(0, 16777214);
  pen_ = QPoint(xs(strokes_), ys(strokes_));
  {
    QPainter p(&bitmap_);
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(QColor::fromRgb(colours(strokes_)));
    p.drawLine(pen_, to);
  }
  pen_ = to;
  update();
  SetLineCount(lineCount_ + 1);
}

void TRandomSensor::mouseReleaseEvent(QMouseEvent*) { drawing_ = false; }

void TRandomSensor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitBitmap();
}

}  // namespace kv::crypto
