#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "crypto/NewRnd32.h"
#include "crypto/ui/RndSensor.h"

namespace kv::crypto {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = new QApplication(argc_, argv_); }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[16] = "test_crypto_ui";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void Stroke(TRandomSensor& pad, int moves) {
  QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(10, 10));
  for (int i = 0; i < moves; ++i) {
    QMouseEvent move(QEvent::MouseMove, QPointF(12 + i % 50, 20 + i % 30), pad.mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pad, &move);
  }
  QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(20, 20));
}

TEST(RandomSensor, StateTurnsTrueAtTheTwentyFifthLine) {
  TRandomSensor pad;
  pad.resize(120, 80);
  QSignalSpy spy(&pad, &TRandomSensor::OnStateChange);
  Stroke(pad, 30);
  ASSERT_EQ(spy.count(), 30);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(spy.at(i).at(1).toBool(), i + 1 >= 25) << i;
    EXPECT_EQ(spy.at(i).at(0).value<TRandomSensor*>(), &pad);
  }
  EXPECT_TRUE(pad.State());
  EXPECT_EQ(pad.LineCount(), 30);
  // Moving without the button held draws nothing.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), pad.mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&pad, &move);
  EXPECT_EQ(pad.LineCount(), 30);
}

TEST(RandomSensor, DataIsTheUpperHalfOfTheBitmapBytes) {
  TRandomSensor pad;
  pad.resize(40, 30);
  EXPECT_TRUE(pad.GetSeedData().empty());
  EXPECT_TRUE(pad.GetKeyData().empty());
  Stroke(pad, 25);
  ASSERT_TRUE(pad.State());
  const std::vector<uint32_t> seed = pad.GetSeedData();
  const std::vector<uint32_t> key = pad.GetKeyData();
  ASSERT_EQ(seed.size(), 40u * 30u);
  EXPECT_EQ(seed, key);
  const QImage& bmp = pad.Bitmap();
  ASSERT_EQ(bmp.size(), QSize(40, 30));
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(seed[40 * y + x], bmp.constScanLine(y)[x]);
  }
  for (std::size_t i = 40 * 15; i < seed.size(); ++i) ASSERT_EQ(seed[i], 0u);
  EXPECT_TRUE(InitRandom(seed, key));
}

TEST(RandomSensor, ClearWhitensAndResetsTheState) {
  TRandomSensor pad;
  pad.resize(50, 50);
  Stroke(pad, 26);
  ASSERT_TRUE(pad.State());
  QSignalSpy spy(&pad, &TRandomSensor::OnStateChange);
  pad.Clear();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.at(0).at(1).toBool());
  EXPECT_FALSE(pad.State());
  EXPECT_EQ(pad.LineCount(), 0);
  EXPECT_TRUE(pad.GetSeedData().empty());
  EXPECT_TRUE(pad.GetKeyData().empty());
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) ASSERT_EQ(pad.Bitmap().pixel(x, y), qRgb(255, 255, 255));
  }
  pad.Clear();  // already 0: no signal
  EXPECT_EQ(spy.count(), 1);
}

TEST(RandomSensor, BitmapFollowsTheControlSize) {
  TRandomSensor pad;
  pad.resize(30, 20);
  pad.show();
  pad.resize(64, 48);
  QApplication::processEvents();
  EXPECT_EQ(pad.Bitmap().size(), QSize(64, 48));
}

}  // namespace
}  // namespace kv::crypto
