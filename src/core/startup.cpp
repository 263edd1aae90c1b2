#include "startup.h"

#include "appsettings.h"
#include "backupcopy.h"
#include "bootstrap.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "mytypes.h"
#include "options.h"
#include "util.h"

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include <memory>

namespace kv::core {

StartupHooks& startupHooks() {
    static StartupHooks hooks;
    return hooks;
}

const std::vector<LongLivedRow>& LongLivedTable() {
    static const std::vector<LongLivedRow> table = {
        {10, {"TfmSelectSpec"}, "TfmSelectSpec"},
        {20, {"TfmEditAgent", "TfmSearchAnketa"}, "TfmEditAgent"},
        {30, {"TfmEditRequest", "TfmSearchRequest"}, "TfmSearchRequest"},
        {40, {"TfmEditNodeProps"}, "TfmEditNodeProps"},
        {50, {"TfmZakladStruct"}, "TfmZakladStruct"},
        {60, {"TfmAnketa"}, "TfmAnketa"},
        {70, {"TfmEditPhoto", "TfmViewPhoto"}, "TfmViewPhoto"},
        {80, {"TfmNewPack", "TfmImportPack"}, "TfmImportPack"},
        {85, {"TfmFilterPackOut"}, "TfmFilterPackOut"},
        {90, {"TfmImportDOS", "TfmImportFaculty"}, "TfmImportFaculty"},
        {100, {"TfmCheckOldSign", "TfmImportOld"}, "TfmImportOld"},
    };
    return table;
}

namespace {
std::unique_ptr<kv::sys::IniFile> g_ini;

QString loading(const QString& name) { return QStringLiteral("Завантаження \"%1\"").arg(name); }

void setBar(TfrmProgressBars& progress, int value, const QString& label, const StartupObserver& observer) {
    progress.prgbDetail->setValue(value);
    progress.lblDetail->setText(label);
    progress.repaint();
    if (observer) observer(value, label);
}
} // namespace

StartupResult RunStartup(const StartupObserver& observer) {
    StartupResult result;
    // Step 4: settings and the program folder.
    InitAppSettings();
    kv::sys::removeStaleRunTempDirs();  // left by runs that were killed
    SetFolderGlobals(AppDir);
    // A restore cut short ends here, before anything opens the data.
    const RestoreRecovery recovery = RecoverUnfinishedRestore(AppDir, ResCopyFile);
    if (recovery != RestoreRecovery::None) kv::sys::showInfo(nullptr, RestoreRecoveryText(recovery));
    CreateOption();

    // Step 5: the progress window.
    TfrmProgressBars progress;
    progress.setWindowTitle(loading(QStringLiteral("KVELOR")));
    progress.lblDetail->setText(loading(QStringLiteral("KVELOR")));
    progress.SetSingleBar(true);
    progress.SetCancelShown(false);
    progress.show();
    progress.repaint();
    if (observer) observer(progress.prgbDetail->value(), progress.lblDetail->text());

    // Step 6, guarded: the ini file, the title, the main window, the signing dialog, the data module.
    auto& hooks = startupHooks();
    try {
        g_ini = std::make_unique<kv::sys::IniFile>(kv::sys::joinPath(AppDir, QStringLiteral("kvelor.ini")));
        IniFile = g_ini.get();
        ApplicationTitle = QStringLiteral("АТР \"Солвар\"");
        kv::sys::setPlainMessageCaption(ApplicationTitle);
        result.mainWindow = new TfmMainKVELOR;
        QDir().mkpath(ImportDir);
        QDir().mkpath(ExportDir);
        if (hooks.createSigningDialog) hooks.createSigningDialog();
        if (hooks.createDataModule) hooks.createDataModule();
        for (const auto& connect : hooks.afterDataModule)
            if (connect) connect();
        result.dataModuleReady = true;
        setBar(progress, 5, progress.lblDetail->text(), observer);
    } catch (const FirstStartCancelled&) {
        result.cancelled = true;
        return result;
    } catch (const FatalStartupError& e) {
        // The bootstrap's own message; the program ends at once.
        kv::sys::showError(nullptr, e.message());
        result.exitCode = 1;
        return result;
    } catch (const std::exception&) {
        kv::sys::showError(nullptr, kDatabaseInitFailed);
        result.exitCode = 1;
    }

    // Step 7: the long-lived windows; those that need the data module wait for it.
    progress.Proceed = true;
    for (const LongLivedRow& row : LongLivedTable()) {
        QString label = loading(QString::fromLatin1(row.labelWindow));
        if (result.dataModuleReady) {
            for (const char* window : row.windows) {
                for (const auto& [name, factory] : hooks.longLivedWindows) {
                    if (name != QLatin1String(window) || !factory) continue;
                    try {
                        const QString caption = factory();
                        if (name == QLatin1String(row.labelWindow) && !caption.isEmpty()) label = loading(caption);
                    } catch (const KvError& e) {
                        kv::sys::showError(nullptr, e.message());  // the window's own error; start-up goes on
                    }
                }
            }
        }
        setBar(progress, row.position, label, observer);
    }
    progress.repaint();

    // Step 8: the crash marker stays false until the main window is destroyed normally.
    if (result.exitCode == 0) MarkRunStarted();
    return result;
}

void RunShutdown() {
    auto& hooks = startupHooks();
    for (auto it = hooks.shutdown.rbegin(); it != hooks.shutdown.rend(); ++it)
        if (*it) (*it)();
    IniFile = nullptr;
    g_ini.reset();
    TakePasswordText();
    AnketaBuffer.clear();
    FreeOption();
}

} // namespace kv::core
