#pragma once
// The drawing pad on which the operator draws lines before the first signing of a run or a key
// generation. Its bitmap becomes the seed and key data that InitRandom mixes into the key
// generator.

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <random>
#include <vector>

namespace kv::crypto {

class TRandomSensor : public QWidget {
  Q_OBJECT

 public:
  // The lines the operator must draw before the pad's data is ready.
  static constexpr int kLinesNeeded = 25;

  explicit TRandomSensor(QWidget* parent = nullptr);

  // Fills the pad and its bitmap with white and sets the line count to 0.
  void Clear();

  int LineCount() const { return lineCount_; }
  // A change of the count sets State to (count >= 25) and fires OnStateChange with it.
  void SetLineCount(int count);
  // True once 25 lines are drawn.
  bool State() const { return state_; }

  // Empty while State is false. Otherwise width x height elements: element [width * y + x] is byte
  // x of row y of the 32-bit bitmap for the rows of the upper half, the rest zero.
  const std::vector<uint32_t>& GetSeedData();
  const std::vector<uint32_t>& GetKeyData();

  const QImage& Bitmap() const { return bitmap_; }

 signals:
  void OnStateChange(kv::crypto::TRandomSensor* sender, bool state);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitBitmap();
  void FillFromBitmap(std::vector<uint32_t>& data);

  QImage bitmap_;
  bool drawing_ = false;
  int lineCount_ = 0;
  bool state_ = false;
  QPoint pen_;
  std::vector<uint32_t> seedData_, keyData_;
  // An ordinary generator for the strokes only; no secret comes from it.
  std::minstd_rand strokes_;
};

}  // namespace kv::crypto
