#include "backupcopy.h"

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/text/qt_text.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kv::core {
namespace {

const QString kBackupFailed = QStringLiteral("Помилка при створенні резервної копії!");
const QString kRestoreFailed = QStringLiteral("Помилка відновлення бази даних з резервної копії!");
const QString kNewCopyPrefix = QStringLiteral(".rescopy-new-");
const QString kMarkerName = QStringLiteral("restore.state");
const QString kMarkerHeader = QStringLiteral("KVELOR restore");
const QString kAsideSuffix = QStringLiteral(".before-restore");

std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(QFile::encodeName(p).toStdString()); }

QString existingFolder(const QString& appDir, const QString& name) {
    const QString found = kv::sys::findFileNoCase(appDir, name);
    return found.isEmpty() ? kv::sys::joinPath(appDir, name) : found;
}

void step(const char* name) {
    if (const auto& hook = backupStepHook()) hook(name);
}

// fsync of one file or folder; false when it cannot be opened or synced.
bool syncPath(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Every file and folder below `root`, and `root` itself, on disk.
bool syncTree(const QString& root) {
    bool ok = true;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (!f.isSymLink()) ok = syncPath(f.filePath()) && ok;
    }
    return syncPath(root) && ok;
}

bool renamePath(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void makePrivate(const QString& path, bool folder) {
    ::chmod(QFile::encodeName(path).constData(), folder ? 0700 : 0600);
}

// Stops the extraction at a damaged entry, so a partly damaged copy is never taken.
struct StopAtBadCrc : kv::zip::ZipListener {
    bool badCrc = false;
    bool onBadCrc(const kv::zip::ZipEntry&) override {
        badCrc = true;
        return false;
    }
};

// The copy left only as "resprev.zip" by a backup cut short goes back under its name.
void putBackPreviousCopy(const QString& resCopyFile) {
    const QString prev = kv::sys::joinPath(QFileInfo(resCopyFile).absolutePath(), QStringLiteral("resprev.zip"));
    if (!QFileInfo::exists(resCopyFile) && QFileInfo(prev).isFile() && renamePath(prev, resCopyFile))
        syncPath(QFileInfo(resCopyFile).absolutePath());
}

// The private folders of new copies that were never put in place, and the temporary files of
// copies written before they were.
void removeStaleCopies(const QString& dir) {
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = f.fileName();
        if ((name.startsWith(kNewCopyPrefix) && f.isDir()) ||
            (name.contains(QLatin1String(".kvzip-")) && name.endsWith(QLatin1String(".tmp"))))
            kv::sys::deleteTree(f.filePath());
    }
}

// One folder of a restore: the live one, where it is moved aside, and the staged copy.
struct Swap {
    QString live, aside, staged;
};

QString markerPath(const QString& appDir) { return kv::sys::joinPath(appDir, kMarkerName); }

void writeMarker(const QString& appDir, const std::vector<Swap>& swaps) {
    QByteArray text = kMarkerHeader.toUtf8() + '\n';
    for (const Swap& s : swaps) text += (s.live + '\t' + s.aside + '\t' + s.staged).toUtf8() + '\n';
    QSaveFile f(markerPath(appDir));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) throw KvError(kRestoreFailed);
    if (!syncPath(markerPath(appDir)) || !syncPath(appDir)) throw KvError(kRestoreFailed);
}

// Nothing when the marker is missing or not one of ours.
std::optional<std::vector<Swap>> readMarker(const QString& appDir) {
    QFile f(markerPath(appDir));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines[0] != kMarkerHeader) return std::nullopt;
    std::vector<Swap> swaps;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split('\t');
        if (parts.size() != 3) return std::nullopt;
        swaps.push_back({parts[0], parts[1], parts[2]});
    }
    return swaps;
}

void removeMarker(const QString& appDir) {
    QFile::remove(markerPath(appDir));
    syncPath(appDir);
}

bool exists(const QString& p) { return QFileInfo::exists(p); }

} // namespace

std::function<void(const char*)>& backupStepHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

QString BackupStampText(const QDateTime& stamp) {
    if (stamp.time() == QTime(0, 0)) return kv::text::dateText(stamp.date());
    return kv::text::dateTimeText(stamp);
}

void WriteBackupCopy(const QString& appDir, const QString& resCopyFile) {
    const QString dir = QFileInfo(resCopyFile).absolutePath();
    QDir().mkpath(dir);
    putBackPreviousCopy(resCopyFile);
    removeStaleCopies(dir);
    const QString prev = kv::sys::joinPath(dir, QStringLiteral("resprev.zip"));
    QFile::remove(prev);

    // The new copy is written whole in a folder only this user can enter.
    QByteArray templ = QFile::encodeName(kv::sys::joinPath(dir, kNewCopyPrefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(templ.data())) throw KvError(kBackupFailed);
    const QString privateDir = QFile::decodeName(templ);
    const QString newCopy = kv::sys::joinPath(privateDir, QFileInfo(resCopyFile).fileName());
    try {
        kv::zip::ZipWriter writer;
        for (const QString& name : {QStringLiteral("DATA"), QStringLiteral("KEY")}) {
            const QString folder = existingFolder(appDir, name);
            if (QFileInfo(folder).isDir()) writer.addFolder(fsPath(folder), QFileInfo(folder).fileName().toStdString());
        }
        if (writer.empty()) throw KvError(kBackupFailed);
        writer.write(fsPath(newCopy));
        makePrivate(newCopy, false);
        if (!syncPath(newCopy)) throw KvError(kBackupFailed);
    } catch (...) {
        kv::sys::deleteTree(privateDir);
        throw KvError(kBackupFailed);
    }
    step("backup-written");

    // The old copy stays as resprev.zip, linked so that rescopy.zip never goes missing; only a
    // file system without links moves it (and the next start or backup puts it back if cut short).
    if (QFileInfo::exists(resCopyFile)) {
        const QByteArray from = QFile::encodeName(resCopyFile), to = QFile::encodeName(prev);
        if (::link(from.constData(), to.constData()) != 0 && ::rename(from.constData(), to.constData()) != 0) {
            kv::sys::deleteTree(privateDir);
            throw KvError(kBackupFailed);
        }
        syncPath(dir);
    }
    step("backup-rotating");
    if (!renamePath(newCopy, resCopyFile)) {
        putBackPreviousCopy(resCopyFile);
        kv::sys::deleteTree(privateDir);
        throw KvError(kBackupFailed);
    }
    syncPath(dir);
    kv::sys::deleteTree(privateDir);
    QFile::remove(prev);
    syncPath(dir);
}

void RestoreBackupCopy(const QString& appDir, const QString& resCopyFile, const QString& databaseFileName,
                       const std::function<void()>& openRestored) {
    const QString staging = kv::sys::joinPath(QFileInfo(resCopyFile).absolutePath(), QStringLiteral("restore.tmp"));
    kv::sys::deleteTree(staging);
    if (!QDir().mkpath(staging)) throw KvError(kRestoreFailed);
    makePrivate(staging, true);
    auto cleanup = [&] { kv::sys::deleteTree(staging); };
    QString stagedData, stagedKey;
    try {
        StopAtBadCrc listener;
        auto reader = kv::zip::ZipReader::open(fsPath(resCopyFile), &listener);
        const QString badCrc = QStringLiteral("Пакет ") + resCopyFile + QStringLiteral(" пошкоджений! Його прийняття неможливе");
        try {
            reader.extractMatching(fsPath(staging), {"data/*", "key/*"});
        } catch (...) {
            if (listener.badCrc) throw BadCopyCrc(badCrc);
            throw;
        }
        if (listener.badCrc) throw BadCopyCrc(badCrc);
        stagedData = kv::sys::findFileNoCase(staging, QStringLiteral("DATA"));
        stagedKey = kv::sys::findFileNoCase(staging, QStringLiteral("KEY"));
        if (stagedData.isEmpty() || kv::sys::findFileNoCase(stagedData, databaseFileName).isEmpty())
            throw KvError(kRestoreFailed);
        if (!stagedKey.isEmpty()) {
            makePrivate(stagedKey, true);
            for (const QFileInfo& f : QDir(stagedKey).entryInfoList(QDir::Files | QDir::Hidden))
                makePrivate(f.filePath(), false);
        }
        // The restored files are on disk before anything live moves.
        if (!syncTree(staging) || !syncPath(QFileInfo(staging).absolutePath())) throw KvError(kRestoreFailed);
    } catch (const BadCopyCrc&) {
        cleanup();
        throw;
    } catch (...) {
        cleanup();
        throw KvError(kRestoreFailed);
    }
    step("restore-staged");

    std::vector<Swap> swaps;
    const QString liveData = existingFolder(appDir, QStringLiteral("DATA"));
    swaps.push_back({liveData, liveData + kAsideSuffix, stagedData});
    if (!stagedKey.isEmpty()) {
        const QString liveKey = existingFolder(appDir, QStringLiteral("KEY"));
        swaps.push_back({liveKey, liveKey + kAsideSuffix, stagedKey});
    }
    for (const Swap& s : swaps) kv::sys::deleteTree(s.aside);
    try {
        writeMarker(appDir, swaps);
    } catch (...) {
        cleanup();
        throw;
    }

    // Swap the folders; what was there is kept until the new ones stand.
    struct Done { bool moved = false, placed = false; };
    std::vector<Done> done(swaps.size());
    bool ok = true;
    for (std::size_t i = 0; i < swaps.size() && ok; ++i) {
        const Swap& s = swaps[i];
        if (exists(s.live)) {
            ok = renamePath(s.live, s.aside);
            done[i].moved = ok;
        }
        if (ok && i == 0) step("restore-moved-aside");
        if (ok) {
            ok = renamePath(s.staged, s.live);
            done[i].placed = ok;
        }
    }
    if (ok && openRestored) {
        syncPath(appDir);
        // The previous folders stay aside until the restored data have opened.
        try {
            openRestored();
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        for (std::size_t i = swaps.size(); i-- > 0;) {
            if (done[i].placed) renamePath(swaps[i].live, swaps[i].staged);
            if (done[i].moved) renamePath(swaps[i].aside, swaps[i].live);
        }
        syncPath(appDir);
        removeMarker(appDir);
        cleanup();
        throw KvError(kRestoreFailed);
    }
    syncPath(appDir);
    removeMarker(appDir);
    for (const Swap& s : swaps) kv::sys::deleteTree(s.aside);
    cleanup();
}

RestoreRecovery RecoverUnfinishedRestore(const QString& appDir, const QString& resCopyFile) {
    putBackPreviousCopy(resCopyFile);
    const QString staging = kv::sys::joinPath(QFileInfo(resCopyFile).absolutePath(), QStringLiteral("restore.tmp"));
    const std::optional<std::vector<Swap>> marker = readMarker(appDir);
    if (!marker) {
        // A restore that finished, or one that never began its swap: the live folders stand.
        if (QFileInfo::exists(markerPath(appDir))) return RestoreRecovery::None;  // not ours: left alone
        for (const QString& name : {QStringLiteral("DATA"), QStringLiteral("KEY")}) {
            const QString live = existingFolder(appDir, name);
            if (QFileInfo(live).isDir()) kv::sys::deleteTree(live + kAsideSuffix);
        }
        kv::sys::deleteTree(staging);
        return RestoreRecovery::None;
    }
    const std::vector<Swap>& swaps = *marker;
    // Every folder is either still staged whole or already in place: the restore can be ended.
    bool canComplete = true;
    for (const Swap& s : swaps) canComplete = canComplete && (exists(s.staged) || (exists(s.live) && !exists(s.staged)));
    bool completed = canComplete;
    if (canComplete) {
        for (const Swap& s : swaps) {
            if (!exists(s.staged)) continue;  // already in place
            if (exists(s.live) && !renamePath(s.live, s.aside)) { completed = false; break; }
            if (!renamePath(s.staged, s.live)) { completed = false; break; }
        }
    }
    if (!completed) {
        // Back to the folders as they were: the restored copy is still in the archive.
        for (const Swap& s : swaps) {
            if (!exists(s.aside)) continue;
            if (exists(s.live)) kv::sys::deleteTree(s.live);
            renamePath(s.aside, s.live);
        }
    }
    syncPath(appDir);
    removeMarker(appDir);
    for (const Swap& s : swaps) kv::sys::deleteTree(s.aside);
    kv::sys::deleteTree(staging);
    return completed ? RestoreRecovery::Completed : RestoreRecovery::RolledBack;
}

QString RestoreRecoveryText(RestoreRecovery r) {
    switch (r) {
    case RestoreRecovery::Completed:
        return QStringLiteral("Відновлення бази даних з резервної копії, перерване під час попередньої роботи програми, "
                              "завершено.");
    case RestoreRecovery::RolledBack:
        return QStringLiteral("Відновлення бази даних з резервної копії, перерване під час попередньої роботи програми, "
                              "скасовано. Дані залишено такими, якими вони були до відновлення.");
    case RestoreRecovery::None: break;
    }
    return {};
}

} // namespace kv::core
