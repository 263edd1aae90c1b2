#pragma once
// Where operator key files live: the KEY folder of the program, or the diskette folder that stands
// for drive A: ([PATH] DriveA of kvelor.ini).

#include <QString>

namespace kv::crypto {

inline const QString kDefaultDriveA = QStringLiteral("/media/floppy");

// [PATH] DriveA of kvelor.ini, "/media/floppy" when unset or when the ini file is not open.
QString DriveAFolder();
// AppDir + "/KEY".
QString KeyFolder();
// Whether the folder is the drive A: folder (which the program never creates).
bool IsDriveAFolder(const QString& folder);

}  // namespace kv::crypto
