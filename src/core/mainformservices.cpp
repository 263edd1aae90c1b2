#include "mainformservices.h"

#include "appsettings.h"
#include "backupcopy.h"
#include "mainservices.h"
#include "dmudata.h"
#include "mainwindow.h"
#include "packagereceipt.h"
#include "util.h"

#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace kv::core {

MainFormHooks& mainFormHooks() {
    static MainFormHooks hooks;
    return hooks;
}

ImportKind ImportKindOf(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    if (ext == QLatin1String("rkv") || ext == QLatin1String("001")) return ImportKind::Package;
    if (ext == QLatin1String("zip")) return ImportKind::OldPackage;
    if (ext == QLatin1String("db")) return ImportKind::DosData;
    if (ext == QLatin1String("txt")) return ImportKind::TextFile;
    return ImportKind::None;
}

// The file chosen last in this run by the import or the package check: they share one open
// dialog, and so its memory.
QString& LastPackDialogFile() {
    static QString file;
    return file;
}

QString ChoosePackFile(QWidget* parent, const QString& initialDir) {
    return QFileDialog::getOpenFileName(parent, QString(), initialDir,
                                        QStringLiteral("Пакет з заявками (*.rkv *.001);;Текстовий файл (*.txt);;"
                                                       "Пакет \"АС Корвен\" (*.zip);;Всі (*)"),
                                        nullptr, QFileDialog::HideNameFilterDetails);
}

namespace {
QString& lastChosenFile() { return LastPackDialogFile(); }

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString chooseFile(QWidget* parent, const QString& initialDir) {
    auto& hooks = mainFormHooks();
    if (hooks.chooseImportFile) return hooks.chooseImportFile(parent, initialDir);
    return ChoosePackFile(parent, initialDir);
}

void runImporter(const std::function<void(QWidget*, const QString&)>& importer, QWidget* parent, const QString& file) {
    if (!importer) {
        kv::sys::showInfo(parent, kImportNotAvailable);
        return;
    }
    importer(parent, file);
}
} // namespace

void ImportCommand(QWidget* mainWindow) {
    QString initial = IniLastImportDir();
    QString& last = lastChosenFile();
    if (!last.isEmpty()) {
        // The folder of the previous import is stored now, when the next one starts.
        const QString folder = QFileInfo(last).absolutePath();
        if (QFileInfo(folder).isDir()) {
            initial = folder;
            // A settings file that cannot be written is reported; the import goes on.
            kv::sys::runCommand(mainWindow, [&] { IniSetLastImportDir(folder); });
        } else {
            initial = ImportDir;
        }
    }
    const QString file = chooseFile(mainWindow, initial);
    if (!file.isEmpty()) {
        last = file;
        kv::sys::deleteTree(ImportWorkDir);
        // Whatever an importer throws (a damaged table, a photo too large to hold) ends in the error
        // box; the importer's transaction has rolled back on the way.
        kv::sys::runCommand(mainWindow, [&] {
            auto& hooks = mainFormHooks();
            switch (ImportKindOf(file)) {
            case ImportKind::Package: runImporter(hooks.importPackage, mainWindow, file); break;
            case ImportKind::OldPackage: runImporter(hooks.importOld, mainWindow, file); break;
            case ImportKind::DosData: runImporter(hooks.importDos, mainWindow, file); break;
            case ImportKind::TextFile: runImporter(hooks.importText, mainWindow, file); break;
            case ImportKind::None: break;
            }
        });
    }
    kv::sys::deleteTree(ImportWorkDir);
}

void CloseAllData(QWidget* mainWindow) {
    if (auto* main = qobject_cast<TfmMainKVELOR*>(mainWindow)) {
        const auto list = main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->close();
    }
    if (mainFormHooks().closeAllDatasets) mainFormHooks().closeAllDatasets();
}

void OpenAllData() {
    if (mainFormHooks().openAllDatasets) mainFormHooks().openAllDatasets();
}

void ResStoreCommand(QWidget* mainWindow) {
    QDir().mkpath(ResCopyDir);
    WaitCursor wait;
    if (QFileInfo::exists(ResCopyFile)) {
        const QString question = QStringLiteral("У каталозі \"%1\" вже існує резервна копія бази, створена %2. Замінити її?")
                                     .arg(ResCopyDir, BackupStampText(QFileInfo(ResCopyFile).lastModified()));
        if (!kv::sys::askYesNo(mainWindow, question)) {
            QFile::remove(kv::sys::joinPath(ResCopyDir, QStringLiteral("resprev.zip")));
            return;
        }
    }
    // The copy is made from a closed database, never while a write is in flight.
    if (mainFormHooks().closeAllDatasets) mainFormHooks().closeAllDatasets();
    try {
        WriteBackupCopy(AppDir, ResCopyFile);
        OpenAllData();
        kv::sys::showInfo(mainWindow, QStringLiteral("Резервну копію зроблено! Назва файлу - \"%1\"").arg(ResCopyFile));
    } catch (...) {
        OpenAllData();
        kv::sys::showError(mainWindow, QStringLiteral("Помилка при створенні резервної копії!"));
    }
}

void ResRestoreCommand(QWidget* mainWindow) {
    if (!QFileInfo::exists(ResCopyFile)) return;
    const QString question = QStringLiteral("Ві дійсно бажаєте відновити базу даних з копії, створеної %1 "
                                            "(усі дані, введені після цього часу, будуть втрачені)?")
                                 .arg(BackupStampText(QFileInfo(ResCopyFile).lastModified()));
    if (!kv::sys::askYesNo(mainWindow, question)) return;
    WaitCursor wait;
    CloseAllData(mainWindow);
    try {
        // A restored database that does not open gives the previous DATA back.
        RestoreBackupCopy(AppDir, ResCopyFile, kDatabaseFile, [] {
            try {
                OpenAllData();
            } catch (...) {
                if (mainFormHooks().closeAllDatasets) mainFormHooks().closeAllDatasets();
                throw;
            }
        });
        kv::sys::showInfo(mainWindow, QStringLiteral("База даних відновлена з резервної копії успішно!"));
    } catch (...) {
        // A damaged entry is reported first, as the unpacking meets it.
        try {
            throw;
        } catch (const BadCopyCrc& e) {
            kv::sys::showError(mainWindow, e.message());
        } catch (...) {
        }
        kv::sys::runCommand(mainWindow, [] { OpenAllData(); });
        kv::sys::showError(mainWindow, QStringLiteral("Помилка відновлення бази даних з резервної копії!"));
    }
}

void RegisterMainFormServices() {
    auto& s = mainServices();
    s.import = ImportCommand;
    s.resStore = ResStoreCommand;
    s.resRestore = ResRestoreCommand;
    // The received request packages go through the receipt of the main window.
    auto& hooks = mainFormHooks();
    if (!hooks.importPackage) hooks.importPackage = ImportKVELOR;
    if (!hooks.importOld) hooks.importOld = ImportOld;
    // The data are closed around a backup or a restore: the database folds its journal back into
    // its file when it closes, so DATA holds one consistent file.
    if (!hooks.closeAllDatasets)
        hooks.closeAllDatasets = [] { if (dmData && dmData->IsOpen()) dmData->Close(); };
    if (!hooks.openAllDatasets)
        hooks.openAllDatasets = [] { if (dmData && !dmData->IsOpen()) dmData->Open(DataDir); };
    RegisterPackageServices();
}

} // namespace kv::core
