#pragma once
// Receiving and checking request packages at the main window: the read-only volume rule,
// decryption into the temporary folder, unpacking into IMPORT/WORK, the hand-over to the package
// import window, the package check with its codes, and reindexing.

#include <QString>
#include <functional>

class QWidget;

namespace kv::core {

// The package import window of the data exchange: shown modally over the unpacked package;
// true when it took the package in. Empty until that window exists.
using ShowImportPackFn = std::function<bool(QWidget* parent, const QString& caption)>;
ShowImportPackFn& showImportPackHook();

// The status texts of the unpacking that the receipt shows (1 to 4).
QString UnZipStatusText(int status);

// Makes the package's volumes in the chosen file's folder writable (names: the chosen name's base
// with "RKV", digits or no extension). False when one of them cannot be made writable.
bool MakeVolumesWritable(const QString& chosenFile);

// Decrypts every volume of the package into `outFolder` (TempDir) with `password`.
bool DecryptPackage(const QString& fileName, const QString& password, QString& outFolder);

// The package check: 0 complete, -1 the password dialog was cancelled, 1 no file, 2 decryption
// failed, 3 unpacking failed or any unexpected error, 4 a package file missing. Shows the Part's
// messages; the decrypted volumes and the unpacked files are removed from TempDir afterwards.
int CheckPackage(QWidget* parent, const QString& fileName);

// The receipt of a request package chosen in the import (the ".rkv" file or the ".001" volume).
void ImportKVELOR(QWidget* parent, const QString& fileName);

// The import of an older product's package (a zip): unpacked into IMPORT/WORK, then handed to the
// older-product import when it holds "request.db" and "diplom.db". The hook answers whether data
// were taken in; empty until that import exists.
using StartOldImportFn = std::function<bool(QWidget* parent, const QString& workDir)>;
StartOldImportFn& startOldImportHook();
void ImportOld(QWidget* parent, const QString& fileName);

// The main window's commands.
void CheckPackCommand(QWidget* mainWindow);
void ReindexCommand(QWidget* mainWindow);

// The file chooser of the package check (tests answer it themselves).
std::function<QString(QWidget*, const QString& initialDir)>& chooseCheckFileHook();

// Puts the receipt, the check and reindexing into the main window's services.
void RegisterPackageServices();

} // namespace kv::core
