#include "core/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv::core;

TEST(MainWindow, CaptionAndAltX) {
    TfmMainKVELOR w;
    EXPECT_EQ(w.windowTitle(),
              QStringLiteral("Програма для створення заявок на виготовлення документів про освіту  (версія 2.1.0.0)"));
    EXPECT_EQ(w.objectName(), QStringLiteral("TfmMainKVELOR"));
    w.resize(1024, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QDir().mkpath(KV_BUILD_DIR "/tests/output");
    w.grab().save(KV_BUILD_DIR "/tests/output/mainwindow.png");
    QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(w.isVisible());
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
