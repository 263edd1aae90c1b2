#pragma once
// What the photo window tests share: a program folder with kvelor.ini, recorded messages, and a
// way to act inside a modal window's own loop.

#include "core/util.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace phototest {

inline QStringList messages;
inline QMessageBox::StandardButton record(kv::sys::MsgKind, const QString& text) {
    messages << text;
    return QMessageBox::Ok;
}

// A picture whose every pixel tells where it came from.
inline QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 3) % 256));
    return img;
}

// Runs `step` once the modal window opened by the caller's next call is up; the step must close it.
// A window still open after the step is closed, so a failing test never hangs.
inline void whenModal(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        step(modal);
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()); d && d == modal) d->reject();
    });
}

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        kv::core::AppDir = home.path();
        ini = std::make_unique<kv::sys::IniFile>(home.filePath("kvelor.ini"));
        kv::core::IniFile = ini.get();
        messages.clear();
        kv::sys::setMessageHook(record);
    }
    void TearDown() override {
        kv::sys::setMessageHook(nullptr);
        kv::core::IniFile = nullptr;
    }
    QTemporaryDir home;
    std::unique_ptr<kv::sys::IniFile> ini;
};

} // namespace phototest
