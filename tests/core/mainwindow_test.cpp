#include "core/mainwindow.h"
#include "core/mainservices.h"
#include "core/options.h"

#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QLabel>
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

TEST(MainWindow, MenuWithEveryItem) {
    TfmMainKVELOR w;
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Файл", "&Дані", "&Адміністрування", "&Вікна", "До&помога"}));
    auto texts = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions()) out << (a->isSeparator() ? "-" : a->text());
        return out;
    };
    EXPECT_EQ(texts(w.miFile), QStringList{"Ви&хід"});
    EXPECT_EQ(texts(w.miData),
              (QStringList{"&Ієрархія даних", "&Навчальні заклади", "&Контроль проходження", "І&мпорт даних"}));
    EXPECT_EQ(texts(w.miAdmin), (QStringList{"&Вузли та оператори", "&Резервне копіювання", "Переіндексація всіх таблиць",
                                             "Перевірка анкет", "Перевірка пакетів", "-", "Повернення документів",
                                             "Виправлення бази даних"}));
    EXPECT_EQ(texts(w.miResCopy), (QStringList{"&Зробити копію", "&Відновити базу з копії"}));
    EXPECT_EQ(texts(w.mnuCheckAnketa), (QStringList{"Фото", "Вилучені/Фінансування"}));
    EXPECT_EQ(texts(w.miWindows), (QStringList{"&Каскад", "Впорядкувати &горизонтально", "Впорядкувати &вертикально",
                                               "&Мінімізувати всі", "&Закрити всі"}));
    EXPECT_EQ(texts(w.miHelp), QStringList{"&Про програму"});
    EXPECT_EQ(w.miExit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
    // Commands whose windows are not there stay visible and disabled.
    EXPECT_TRUE(w.miTree->isVisible());
    EXPECT_FALSE(w.miTree->isEnabled());
    EXPECT_FALSE(w.sbTree->isEnabled());
    EXPECT_TRUE(w.miAbout->isEnabled());
    const std::pair<QToolButton*, const char*> hints[] = {
        {w.sbTree, "Ієрархія даних"}, {w.sbZaklad, "Навчальні заклади"}, {w.sbDataPath, "Контроль проходження даних"},
        {w.sbImport, "Імпорт даних"}, {w.sbNodes, "Вузли та оператори"}, {w.sbHelp, "Допомога"}, {w.sbExit, "Вихід"}};
    int left = -1;
    for (auto [button, hint] : hints) {
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(hint));
        EXPECT_GT(button->x(), left);
        left = button->x();
    }
    EXPECT_EQ(w.lblNodeName->pos(), QPoint(205, 8));
}

namespace {
int g_standIns = 0;
QWidget* standIn(const QString& title) {
    auto* w = new QLabel(title);
    w->setWindowTitle(title + QString::number(++g_standIns));
    return w;
}
} // namespace

TEST(MainWindow, ChildWindowsAndTheWindowMenu) {
    auto& s = mainServices();
    s.createTree = [](QWidget*) { return standIn("Ієрархія "); };
    s.createDataPath = [](QWidget*) { return standIn("Контроль "); };
    s.createNodeProps = [](QWidget*) { return standIn("Вузли "); };
    s.nodeCaption = [] { return QStringLiteral("Вузол: Київський ліцей"); };
    {
        TfmMainKVELOR w;
        w.resize(1000, 700);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.lblNodeName->text(), QStringLiteral("Вузол: Київський ліцей"));
        EXPECT_TRUE(w.miTree->isEnabled());
        w.miTree->trigger();
        w.miTree->trigger();
        EXPECT_EQ(w.childWindows().size(), 2);  // a tree every time
        EXPECT_EQ(w.tileMode(), TfmMainKVELOR::TileMode::Horizontal);
        w.miDataPath->trigger();
        w.miDataPath->trigger();
        EXPECT_EQ(w.childWindows().size(), 3);  // one data path window
        QPointer<QWidget> dataPath = w.DataPathWindow;
        ASSERT_TRUE(dataPath);
        // Horizontal tiling stacks full-width windows.
        const auto subs = w.mdiArea()->subWindowList(QMdiArea::CreationOrder);
        EXPECT_EQ(subs[0]->width(), subs[1]->width());
        EXPECT_LT(subs[0]->y(), subs[1]->y());
        w.miArrangeVertical->trigger();
        EXPECT_EQ(subs[0]->y(), subs[1]->y());
        EXPECT_LT(subs[0]->x(), subs[1]->x());
        w.miNodes->trigger();
        EXPECT_EQ(w.childWindows().size(), 4);
        w.miMinimizeAll->trigger();
        for (auto* sub : w.mdiArea()->subWindowList()) EXPECT_TRUE(sub->isMinimized());
        w.miCloseAll->trigger();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.childWindows().isEmpty());
        EXPECT_FALSE(w.NodePropsWindow);  // cleared when it closed: the next command makes a new one
        w.miNodes->trigger();
        EXPECT_EQ(w.childWindows().size(), 1);
    }
    s = MainWindowServices{};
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

// A menu command whose operation throws (not only KvError) shows the error and leaves the window up.
TEST(MainWindow, ACommandThatThrowsShowsTheError) {
    static QStringList shown;
    shown.clear();
    kv::sys::setMessageHook([](kv::sys::MsgKind kind, const QString& text) {
        if (kind == kv::sys::MsgKind::Error) shown << text;
        return QMessageBox::Ok;
    });
    auto& s = mainServices();
    const MainWindowServices saved = s;
    s.import = [](QWidget*) { throw std::bad_alloc(); };
    s.checkPack = [](QWidget*) { throw std::runtime_error("Request.DB: record size 0"); };
    s.resStore = [](QWidget*) { throw kv::KvError("Помилка при створенні резервної копії!"); };
    {
        TfmMainKVELOR w;
        w.show();
        w.miImport->trigger();
        w.sbImport->click();
        w.mnuCheckPack->trigger();
        w.miResStore->trigger();
        EXPECT_TRUE(w.isVisible());
    }
    EXPECT_EQ(shown, (QStringList{kv::sys::kOutOfMemory, kv::sys::kOutOfMemory, "Request.DB: record size 0",
                                  "Помилка при створенні резервної копії!"}));
    s = saved;
    kv::sys::setMessageHook(nullptr);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
