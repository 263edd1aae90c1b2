#pragma once
// The main window's services: the import command and its choice of importer, the backup copy and
// its restore, closing and reopening the data around them.

#include <QString>
#include <functional>

class QWidget;

namespace kv::core {

enum class ImportKind { Package, OldPackage, DosData, TextFile, None };
// By the extension after the last "." (the whole name without one), lower-cased.
ImportKind ImportKindOf(const QString& fileName);

// The importers of the data exchange and what the services need of the data module; an empty
// importer shows that this import is not available yet.
struct MainFormHooks {
    std::function<void(QWidget*, const QString& file)> importPackage;  // received request packages
    std::function<void(QWidget*, const QString& file)> importOld;      // older-product packages
    std::function<void(QWidget*, const QString& file)> importDos;      // DOS-era data
    std::function<void(QWidget*, const QString& file)> importText;     // questionnaire text files
    std::function<void()> closeAllDatasets;                            // the database closed, no journal left
    std::function<void()> openAllDatasets;
    // The file chooser of the import (tests answer it themselves).
    std::function<QString(QWidget*, const QString& initialDir)> chooseImportFile;
};
MainFormHooks& mainFormHooks();

inline const QString kImportNotAvailable = QStringLiteral("Імпорт даних цього виду ще не доступний.");
inline const QString kDatabaseFile = QStringLiteral("kvelor.sqlite");

// The commands, as the main window calls them.
void ImportCommand(QWidget* mainWindow);
// The open dialog of the import and of the package check: its filters and its last file.
QString ChoosePackFile(QWidget* parent, const QString& initialDir);
QString& LastPackDialogFile();
void ResStoreCommand(QWidget* mainWindow);
void ResRestoreCommand(QWidget* mainWindow);
// Closes every child window and the data; OpenAllData reopens what was open.
void CloseAllData(QWidget* mainWindow);
void OpenAllData();

// Puts the commands above into the main window's services.
void RegisterMainFormServices();

} // namespace kv::core
