#include "backupcopy.h"

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/text/qt_text.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::core {
namespace {

std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(QFile::encodeName(p).toStdString()); }

QString existingFolder(const QString& appDir, const QString& name) {
    const QString found = kv::sys::findFileNoCase(appDir, name);
    return found.isEmpty() ? kv::sys::joinPath(appDir, name) : found;
}

// Stops the extraction at a damaged entry, so a partly damaged copy is never taken.
struct StopAtBadCrc : kv::zip::ZipListener {
    bool onBadCrc(const kv::zip::ZipEntry&) override { return false; }
};

} // namespace

QString BackupStampText(const QDateTime& stamp) {
    if (stamp.time() == QTime(0, 0)) return kv::text::dateText(stamp.date());
    return kv::text::dateTimeText(stamp);
}

void WriteBackupCopy(const QString& appDir, const QString& resCopyFile) {
    const QString dir = QFileInfo(resCopyFile).absolutePath();
    QDir().mkpath(dir);
    const QString prev = kv::sys::joinPath(dir, QStringLiteral("resprev.zip"));
    QFile::remove(prev);
    const bool hadCopy = QFileInfo::exists(resCopyFile);
    if (hadCopy && !QFile::rename(resCopyFile, prev))
        throw KvError(QStringLiteral("Помилка при створенні резервної копії!"));
    try {
        kv::zip::ZipWriter writer;
        for (const QString& name : {QStringLiteral("DATA"), QStringLiteral("KEY")}) {
            const QString folder = existingFolder(appDir, name);
            if (QFileInfo(folder).isDir()) writer.addFolder(fsPath(folder), QFileInfo(folder).fileName().toStdString());
        }
        if (writer.empty()) throw KvError(QStringLiteral("Помилка при створенні резервної копії!"));
        writer.write(fsPath(resCopyFile));
    } catch (...) {
        if (hadCopy && QFileInfo::exists(prev)) {
            QFile::remove(resCopyFile);
            QFile::rename(prev, resCopyFile);
        }
        throw KvError(QStringLiteral("Помилка при створенні резервної копії!"));
    }
    QFile::remove(prev);
}

void RestoreBackupCopy(const QString& appDir, const QString& resCopyFile, const QString& databaseFileName) {
    const QString failed = QStringLiteral("Помилка відновлення бази даних з резервної копії!");
    const QString staging = kv::sys::joinPath(QFileInfo(resCopyFile).absolutePath(), QStringLiteral("restore.tmp"));
    kv::sys::deleteTree(staging);
    if (!QDir().mkpath(staging)) throw KvError(failed);
    auto cleanup = [&] { kv::sys::deleteTree(staging); };
    QString stagedData, stagedKey;
    try {
        StopAtBadCrc listener;
        auto reader = kv::zip::ZipReader::open(fsPath(resCopyFile), &listener);
        reader.extractMatching(fsPath(staging), {"data/*", "key/*"});
        stagedData = kv::sys::findFileNoCase(staging, QStringLiteral("DATA"));
        stagedKey = kv::sys::findFileNoCase(staging, QStringLiteral("KEY"));
        if (stagedData.isEmpty() || kv::sys::findFileNoCase(stagedData, databaseFileName).isEmpty())
            throw KvError(failed);
    } catch (...) {
        cleanup();
        throw KvError(failed);
    }

    // Swap the folders; what was there is kept until the new ones stand.
    struct Swap { QString live, old, staged; bool moved = false, placed = false; };
    std::vector<Swap> swaps;
    swaps.push_back({existingFolder(appDir, QStringLiteral("DATA")), {}, stagedData});
    if (!stagedKey.isEmpty()) swaps.push_back({existingFolder(appDir, QStringLiteral("KEY")), {}, stagedKey});
    bool ok = true;
    for (Swap& s : swaps) {
        s.old = s.live + QStringLiteral(".before-restore");
        kv::sys::deleteTree(s.old);
        if (QFileInfo::exists(s.live)) {
            if (!QDir().rename(s.live, s.old)) { ok = false; break; }
            s.moved = true;
        }
        if (!QDir().rename(s.staged, s.live)) { ok = false; break; }
        s.placed = true;
    }
    if (!ok) {
        for (auto it = swaps.rbegin(); it != swaps.rend(); ++it) {
            if (it->placed) QDir().rename(it->live, it->staged);
            if (it->moved) QDir().rename(it->old, it->live);
        }
        cleanup();
        throw KvError(failed);
    }
    for (const Swap& s : swaps) kv::sys::deleteTree(s.old);
    cleanup();
}

} // namespace kv::core
