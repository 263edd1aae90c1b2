#include "appsettings.h"

#include "mytypes.h"
#include "util.h"

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFileInfo>

namespace kv::core {

void LoadTitleHeight() {
    kv::sys::RegistryKey key;
    if (!key.open(kv::sys::Hive::LocalMachine, kMachineKeyPath, true)) return;
    // A value of another type throws the store's error, as a wrong registry type did.
    Preference.TitleHeight =
        key.valueExists(QStringLiteral("TitleHeight")) ? key.readInteger(QStringLiteral("TitleHeight")) : 50;
}

void InitAppSettings() {
    LoadTitleHeight();
    AppDir = kv::sys::programDir();
}

namespace {
kv::sys::IniFile& ini() {
    if (!IniFile) throw KvError(QStringLiteral("kvelor.ini is not open"));
    return *IniFile;
}
} // namespace

QString IniLastImportDir() {
    const QString dir = ini().readString(QStringLiteral("PATH"), QStringLiteral("lastimport"), ImportDir);
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return ImportDir;
    return dir;
}
void IniSetLastImportDir(const QString& dir) { ini().writeString(QStringLiteral("PATH"), QStringLiteral("lastimport"), dir); }

QString IniLastPhotoDir() { return ini().readString(QStringLiteral("PATH"), QStringLiteral("lastphotodir")); }
void IniSetLastPhotoDir(const QString& dir) { ini().writeString(QStringLiteral("PATH"), QStringLiteral("lastphotodir"), dir); }

void IniWriteDbVer() { ini().writeInteger(QStringLiteral("PARAM"), QStringLiteral("dbver"), 1); }

int IniTitleHeight() { return ini().readInteger(QStringLiteral("PARAM"), QStringLiteral("TitleHeight"), 50); }
void IniSetTitleHeight(int mm) { ini().writeInteger(QStringLiteral("PARAM"), QStringLiteral("TitleHeight"), mm); }

bool IniActsStartApp() { return ini().readBool(QStringLiteral("Acts"), QStringLiteral("StartApp"), true); }
void IniSetActsStartApp(bool open) { ini().writeBool(QStringLiteral("Acts"), QStringLiteral("StartApp"), open); }

} // namespace kv::core
