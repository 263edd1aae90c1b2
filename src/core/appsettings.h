#pragma once
// Start-up settings and the keys of kvelor.ini that the windows own.

#include <QString>

namespace kv::core {

inline const QString kMachineKeyPath = QStringLiteral("\\Software\\Solvar\\Tovrilex");

// Preference.TitleHeight from the machine key (created when missing), 50 when the value is absent;
// left as it was when the key cannot be opened or created.
void LoadTitleHeight();
// LoadTitleHeight, then the program folder into AppDir. Called at start, before the ini file opens.
void InitAppSettings();

// ---- kvelor.ini (IniFile must be set) ----
// [PATH] lastimport: the last import folder; the IMPORT folder when absent or no longer there.
QString IniLastImportDir();
void IniSetLastImportDir(const QString& dir);
// [PATH] lastphotodir: the last photo folder; empty when absent.
QString IniLastPhotoDir();
void IniSetLastPhotoDir(const QString& dir);
// [PARAM] dbver: written as 1 when the tables are opened; never read.
void IniWriteDbVer();
// [PARAM] TitleHeight, millimetres, default 50.
int IniTitleHeight();
void IniSetTitleHeight(int mm);
// [Acts] StartApp: true while the acts module is open; default true.
bool IniActsStartApp();
void IniSetActsStartApp(bool open);

} // namespace kv::core
