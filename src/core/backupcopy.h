#pragma once
// The backup copy of the DATA and KEY folders (RESCOPY/rescopy.zip) and its restore, both safe
// against a power cut or a killed process at any moment.

#include "platform/system/error.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace kv::core {

// Writes `resCopyFile` from every file under `appDir`/DATA and `appDir`/KEY, entries named
// "DATA/..." and "KEY/..." as the folders are spelt. The new copy is written whole (synced, mode
// 0600) in a private folder beside it and only then takes the place of the old one, which stays as
// "resprev.zip" until the new one stands; "resprev.zip" is gone afterwards. rescopy.zip is never
// missing while a complete copy exists. Temporary copies left by an interrupted backup are removed
// first, and a copy left only as "resprev.zip" is put back. The database must be closed (or
// copied consistently) by the caller. Throws KvError; the old copy then stays as it was.
void WriteBackupCopy(const QString& appDir, const QString& resCopyFile);

// Restores DATA and KEY from `resCopyFile`: the archive is unpacked into a staging folder first,
// only its "data/" and "key/" entries are taken (without regard to case), a copy without the
// database file or with a damaged entry is refused, and only a complete, checked and synced copy
// takes the place of DATA and KEY. A marker in the program folder, synced before the first folder
// moves, records the swap until it is done, so RecoverUnfinishedRestore can end it after a crash.
// On any failure the folders stay as they were. The database must be closed by the caller.
// `openRestored`, when given, opens the restored data once they stand; the previous folders are
// kept until it returns, and when it throws they are put back. Throws KvError.
void RestoreBackupCopy(const QString& appDir, const QString& resCopyFile, const QString& databaseFileName,
                       const std::function<void()>& openRestored = {});

// Thrown by RestoreBackupCopy when an entry of the copy fails its CRC: its message is the damaged
// package's text; the folders stay as they were.
class BadCopyCrc : public kv::KvError {
public:
    using kv::KvError::KvError;
};

enum class RestoreRecovery { None, Completed, RolledBack };
// Run at start before anything opens the data: a restore interrupted during its swap is completed
// (the checked copy was staged whole) or, when that is impossible, rolled back to the folders as
// they were. Leftovers of a finished restore are removed, and a backup copy left only as
// "resprev.zip" of `resCopyFile`'s folder is put back under its name.
RestoreRecovery RecoverUnfinishedRestore(const QString& appDir, const QString& resCopyFile);
// The start-up's message for a recovery (empty for None).
QString RestoreRecoveryText(RestoreRecovery r);

// Tests stop the process at the named steps: "backup-written", "backup-rotating",
// "restore-staged", "restore-moved-aside".
std::function<void(const char* step)>& backupStepHook();

// "dd.mm.yyyy hh:mm:ss", the time left out at midnight, as the backup questions write a file's date.
QString BackupStampText(const QDateTime& stamp);

} // namespace kv::core
