#include "crypto/signing/key_folders.h"

#include "core/util.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"

#include <QDir>

namespace kv::crypto {

QString DriveAFolder() {
  if (!core::IniFile) return kDefaultDriveA;
  const QString folder = core::IniFile->readString(QStringLiteral("PATH"), QStringLiteral("DriveA"));
  return folder.isEmpty() ? kDefaultDriveA : sys::toSlashes(folder);
}

QString KeyFolder() { return sys::joinPath(core::AppDir, QStringLiteral("KEY")); }

bool IsDriveAFolder(const QString& folder) {
  return QDir::cleanPath(sys::toSlashes(folder)) == QDir::cleanPath(DriveAFolder());
}

}  // namespace kv::crypto
