/*
 * Runs the program's start-up and shutdown against a temporary home folder and registry, with
 * hooks standing in for the data module and the windows. The hooks record what was called and
 * when, the progress callback records values and labels, and a message hook collects the texts
 * that would appear in boxes. Tests own the main window that RunStartup returns as a raw pointer;
 * where the normal end matters they destroy it before calling RunShutdown. The hooks are shared by
 * the whole process, so the fixture resets them around each test.
 */
#include "core/backupcopy.h"
#include "core/mainwindow.h"
#include "core/options.h"
#include "core/startup.h"
#include "core/util.h"

#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/system/registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::core;

namespace {
// Lives outside the fixture because record is a plain function and cannot reach a test object's
// members.
QStringList g_messages;
// Answers Ok at once, so no message box waits for a user during the run.
QMessageBox::StandardButton record(kv::sys::MsgKind, const QString& text) {
    g_messages << text;
    return QMessageBox::Ok;
}

class Startup : public ::testing::Test {
protected:
    // Runs after the two temporary folders are constructed, and TearDown runs before they are
    // removed, so the home path and registry root do not point at deleted folders while a test
    // uses them.
    void SetUp() override {
        qputenv("KVELOR_HOME", home.path().toUtf8());
        kv::sys::setRegistryRoot(registry.path());
        kv::sys::setMessageHook(record);
        g_messages.clear();
        startupHooks() = StartupHooks{};
    }
    void TearDown() override {
        startupHooks() = StartupHooks{};
        kv::sys::setMessageHook(nullptr);
        kv::sys::setRegistryRoot({});
        qunsetenv("KVELOR_HOME");
    }
    // "none" sets a key that cannot be opened apart from a stored "False" or "True".
    QString marker() {
        kv::sys::RegistryKey key;
        if (!key.open(kv::sys::Hive::CurrentUser, kOptionKeyPath, false)) return "none";
        return key.readString("SuccTerminated");
    }
    QTemporaryDir home, registry;
};
} // namespace

TEST_F(Startup, RunsInOrderWithTheProgressValues) {
    QStringList order;
    auto& hooks = startupHooks();
    // The lambdas write into locals of the test by reference, so these must outlive RunStartup;
    // TearDown later drops the hooks without calling them.
    hooks.createSigningDialog = [&] { order << "TfmMakeSign"; };
    hooks.createDataModule = [&] { order << "TdmData"; };
    for (const char* name : {"TfmSelectSpec", "TfmEditAgent", "TfmSearchAnketa", "TfmViewPhoto", "TfmImportOld"})
        hooks.longLivedWindows.push_back({name, [&order, name] {
            order << name;
            return QString::fromLatin1(name) == "TfmViewPhoto" ? QStringLiteral("Перегляд фото") : QString();
        }});
    std::vector<int> values;
    QStringList labels;
    StartupResult r = RunStartup([&](int v, const QString& l) { values.push_back(v); labels << l; });
    std::unique_ptr<TfmMainKVELOR> main(r.mainWindow);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(order, (QStringList{"TfmMakeSign", "TdmData", "TfmSelectSpec", "TfmEditAgent", "TfmSearchAnketa",
                                  "TfmViewPhoto", "TfmImportOld"}));
    // Thirteen reports for five windows: index 2 is value 10 and carries the first window's name,
    // index 8 is value 70. The caption at index 8 is what the TfmViewPhoto hook returned, so that
    // report comes after its window is made. A new step or window changes these positions.
    EXPECT_EQ(values, (std::vector<int>{0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 100}));
    EXPECT_EQ(labels.front(), QStringLiteral("Завантаження \"KVELOR\""));
    EXPECT_EQ(labels[2], QStringLiteral("Завантаження \"TfmSelectSpec\""));
    EXPECT_EQ(labels[8], QStringLiteral("Завантаження \"Перегляд фото\""));  // the caption of the window made
    EXPECT_EQ(ApplicationTitle, QStringLiteral("АТР \"Солвар\""));
    EXPECT_EQ(kv::sys::messageCaption(kv::sys::MsgKind::Plain), ApplicationTitle);  // plain boxes take the title
    EXPECT_TRUE(QDir(home.filePath("IMPORT")).exists());
    EXPECT_TRUE(QDir(home.filePath("EXPORT")).exists());
    EXPECT_FALSE(QDir(home.filePath("IMPORT/WORK")).exists());  // made by the operations that use it
    EXPECT_TRUE(TempDir.endsWith('/'));
    EXPECT_EQ(marker(), "False");  // while the program runs
    main.reset();                  // a normal end
    // The marker turns to "True" when the main window is destroyed, before RunShutdown is called.
    EXPECT_EQ(marker(), "True");
    RunShutdown();
}

TEST_F(Startup, AFailedDataModuleEndsTheProgram) {
    QStringList made;
    auto& hooks = startupHooks();
    hooks.createDataModule = [] { throw kv::KvError("no database"); };
    hooks.longLivedWindows.push_back({"TfmAnketa", [&] { made << "TfmAnketa"; return QString(); }});
    std::vector<int> values;
    StartupResult r = RunStartup([&](int v, const QString&) { values.push_back(v); });
    std::unique_ptr<TfmMainKVELOR> main(r.mainWindow);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.dataModuleReady);
    // The user sees the fixed database text, not the "no database" of the exception.
    EXPECT_EQ(g_messages,
              QStringList{"Неможливо ініціалізувати базу даних! Перевірте наявність Borland Database Engine"});
    EXPECT_TRUE(made.isEmpty());  // windows that need the data module are not made over a missing one
    // Progress reaches 100 on the failure path too.
    EXPECT_EQ(values.back(), 100);
    RunShutdown();
}

// Unlike a failed data module, a KvError from one window is shown with its own text, the next
// window is still made and the exit code stays 0.
TEST_F(Startup, AWindowsOwnErrorIsShownAndStartUpGoesOn) {
    QStringList made;
    auto& hooks = startupHooks();
    hooks.longLivedWindows.push_back({"TfmSelectSpec", [] () -> QString { throw kv::KvError("Не знайдено довідник"); }});
    hooks.longLivedWindows.push_back({"TfmImportOld", [&] { made << "TfmImportOld"; return QString(); }});
    StartupResult r = RunStartup();
    std::unique_ptr<TfmMainKVELOR> main(r.mainWindow);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(g_messages, QStringList{"Не знайдено довідник"});
    EXPECT_EQ(made, QStringList{"TfmImportOld"});
    main.reset();
    RunShutdown();
}

TEST_F(Startup, ARestoreCutShortIsCompletedBeforeTheDataOpen) {
    const QString app = home.path();
    auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // ASSERT_TRUE returns from the lambda alone, so a failed open is reported but the test
        // body carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    auto read = [](const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty bytes, which cannot be mistaken for
        // "copied".
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    write(home.filePath("DATA/kvelor.sqlite"), "copied");
    WriteBackupCopy(app, home.filePath("RESCOPY/rescopy.zip"));
    write(home.filePath("DATA/kvelor.sqlite"), "changed since");
    // The restore stops with DATA moved aside, as a killed process would leave it.
    backupStepHook() = [](const char* step) {
        if (std::strcmp(step, "restore-moved-aside") == 0) throw std::runtime_error("killed");
    };
    // The exception leaves through RestoreBackupCopy and must arrive unchanged; the check that
    // DATA is missing then confirms that the stop came between the two moves.
    EXPECT_THROW(RestoreBackupCopy(app, home.filePath("RESCOPY/rescopy.zip"), "kvelor.sqlite"), std::runtime_error);
    // Neither SetUp nor TearDown resets this hook, so it is cleared here, before start-up has to
    // finish the restore undisturbed.
    backupStepHook() = nullptr;
    ASSERT_FALSE(QFileInfo::exists(home.filePath("DATA")));

    QByteArray seenByDataModule;
    // Reads the file at the moment the data module would open it. Seeing "copied" and not "changed
    // since" or nothing shows that the restore was finished first.
    startupHooks().createDataModule = [&] { seenByDataModule = read(home.filePath("DATA/kvelor.sqlite")); };
    StartupResult r = RunStartup();
    std::unique_ptr<TfmMainKVELOR> main(r.mainWindow);
    EXPECT_EQ(seenByDataModule, "copied");
    ASSERT_FALSE(g_messages.isEmpty());
    EXPECT_EQ(g_messages[0], RestoreRecoveryText(RestoreRecovery::Completed));
    EXPECT_TRUE(RestoreRecoveryText(RestoreRecovery::Completed).endsWith(QStringLiteral("завершено.")));
    main.reset();
    RunShutdown();

    // Nothing to end: nothing is said.
    g_messages.clear();
    // The same home folder is started again: a finished recovery must leave no trace that would
    // set it off a second time.
    r = RunStartup();
    main.reset(r.mainWindow);
    EXPECT_TRUE(g_messages.isEmpty());
    main.reset();
    RunShutdown();
}

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is constructed, so it has to be set
    // first; it lets widgets exist without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
