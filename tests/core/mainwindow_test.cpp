#include "core/mainwindow.h"

#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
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

TEST(MessageBoxes, UkrainianButtonsAndCaptions) {
    kv::sys::installUkrainianTranslation();
    QMessageBox box(QMessageBox::Question, kv::sys::messageCaption(kv::sys::MsgKind::Confirmation), "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Так"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Ні"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Скасувати"));
    EXPECT_EQ(kv::sys::messageCaption(kv::sys::MsgKind::Warning), QStringLiteral("Попередження"));
    EXPECT_EQ(kv::sys::messageCaption(kv::sys::MsgKind::Error), QStringLiteral("Помилка"));
    EXPECT_EQ(kv::sys::messageCaption(kv::sys::MsgKind::Information), QStringLiteral("Повідомлення"));

    // With the hook set, questions are answered without a window.
    kv::sys::setMessageHook([](kv::sys::MsgKind, const QString& text) {
        return text == "yes?" ? QMessageBox::Yes : QMessageBox::No;
    });
    EXPECT_TRUE(kv::sys::askYesNo(nullptr, "yes?"));
    EXPECT_FALSE(kv::sys::askYesNo(nullptr, "no?"));
    kv::sys::setMessageHook(nullptr);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
