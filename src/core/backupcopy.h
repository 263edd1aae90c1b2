#pragma once
// The backup copy of the DATA and KEY folders (RESCOPY/rescopy.zip) and its restore.

#include <QDateTime>
#include <QString>

namespace kv::core {

// Writes `resCopyFile` from every file under `appDir`/DATA and `appDir`/KEY, entries named
// "DATA/..." and "KEY/..." as the folders are spelt. An existing copy is kept as "resprev.zip"
// while the new one is written and put back when writing fails; "resprev.zip" is gone afterwards.
// The database must be closed (or copied consistently) by the caller. Throws KvError.
void WriteBackupCopy(const QString& appDir, const QString& resCopyFile);

// Restores DATA and KEY from `resCopyFile`: the archive is unpacked into a staging folder first,
// only its "data/" and "key/" entries are taken (without regard to case), a copy without the
// database file or with a damaged entry is refused, and only a complete, checked copy takes the
// place of DATA and KEY. On any failure the folders stay as they were. The database must be
// closed by the caller. Throws KvError.
void RestoreBackupCopy(const QString& appDir, const QString& resCopyFile, const QString& databaseFileName);

// "dd.mm.yyyy hh:mm:ss", the time left out at midnight, as the backup questions write a file's date.
QString BackupStampText(const QDateTime& stamp);

} // namespace kv::core
