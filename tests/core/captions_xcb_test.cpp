// Window captions as the window manager gets them under a real X server: exactly the documented
// text, with nothing appended by the toolkit.

#include "core/dialogs.h"
#include "core/formbases.h"
#include "core/mainwindow.h"
#include "core/startup.h"
#include "core/util.h"

#include "platform/system/messages.h"
#include "platform/system/registry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace kv::core;

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// The _NET_WM_NAME the window manager shows for the widget's window.
QString netWmName(QWidget* w) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return QStringLiteral("<no X11>");
    xcb_connection_t* c = x11->connection();
    const auto cookie = xcb_get_property(c, 0, xcb_window_t(w->winId()), atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 4096);
    auto* reply = xcb_get_property_reply(c, cookie, nullptr);
    QString out;
    if (reply) out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return out;
}

// UTF-8, so a failure prints readable text.
std::string shownTitle(QWidget* w) {
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::processEvents();
    return netWmName(w).toStdString();
}
std::string utf8(const QString& s) { return s.toStdString(); }

TEST(CaptionsUnderX, ExactlyTheDocumentedText) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir home, registry;
    qputenv("KVELOR_HOME", home.path().toUtf8());
    kv::sys::setRegistryRoot(registry.path());
    startupHooks() = StartupHooks{};
    StartupResult r = RunStartup();
    std::unique_ptr<TfmMainKVELOR> main(r.mainWindow);
    ASSERT_TRUE(main);

    EXPECT_EQ(shownTitle(main.get()), utf8(MainWindowCaption()));
    TfrmProgressBars progress;
    progress.setWindowTitle(QStringLiteral("Завантаження \"KVELOR\""));
    EXPECT_EQ(shownTitle(&progress), utf8(QStringLiteral("Завантаження \"KVELOR\"")));
    TfrmPassword password(1);
    EXPECT_EQ(shownTitle(&password), utf8(QStringLiteral("Пароль для шифрування/дешифрування")));
    TfrmAnyForm own;
    EXPECT_EQ(shownTitle(&own), utf8(QStringLiteral("АТР \"Солвар\"")));  // the application title
    QMessageBox box(QMessageBox::Critical, kv::sys::messageCaption(kv::sys::MsgKind::Error), QStringLiteral("?"));
    EXPECT_EQ(shownTitle(&box), utf8(QStringLiteral("Помилка")));

    main.reset();
    RunShutdown();
    kv::sys::setRegistryRoot({});
    qunsetenv("KVELOR_HOME");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
