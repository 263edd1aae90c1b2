#include "files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace kv::sys {

QString programDir() {
    const QByteArray home = qgetenv("KVELOR_HOME");
    QString dir;
    if (!home.isEmpty()) dir = QDir(QString::fromLocal8Bit(home)).absolutePath();
    else if (QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath();
    else dir = QDir::currentPath();
    while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
    return dir;
}

QString toSlashes(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    return p;
}

QString joinPath(const QString& dir, const QString& name) {
    QString d = toSlashes(dir);
    QString n = toSlashes(name);
    if (d.isEmpty()) return n;
    if (n.isEmpty()) return d;
    if (!d.endsWith('/')) d += '/';
    while (n.startsWith('/')) n.remove(0, 1);
    return d + n;
}

QString findFileNoCase(const QString& dir, const QString& name) {
    if (name.isEmpty()) return {};
    const QString exact = joinPath(dir, name);
    if (QFileInfo::exists(exact)) return exact;
    QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return joinPath(dir, e);
    return {};
}

QString resolvePathNoCase(const QString& base, const QString& relative) {
    const QString rel = toSlashes(relative);
    if (rel.startsWith('/') || (rel.size() >= 2 && rel.at(1) == ':')) return {};
    const QStringList parts = rel.split('/', Qt::SkipEmptyParts);
    QString current = base;
    for (const QString& part : parts) {
        if (part == QLatin1String("..")) return {};
        if (part == QLatin1String(".")) continue;
        const QString found = findFileNoCase(current, part);
        current = found.isEmpty() ? joinPath(current, part) : found;
    }
    return current;
}

bool matchesMask(const QString& fileName, const QString& mask) {
    // Only the name part of a mask such as "DATA\*.*" takes part.
    QString m = toSlashes(mask);
    m = m.mid(m.lastIndexOf('/') + 1);
    QString name = toSlashes(fileName);
    name = name.mid(name.lastIndexOf('/') + 1);
    // "*.*" matches every name, with or without a dot, as it did on the original platform.
    if (m == QLatin1String("*.*") || m == QLatin1String("*")) return true;
    QString pattern;
    for (QChar c : m) {
        if (c == '*') pattern += QStringLiteral(".*");
        else if (c == '?') pattern += '.';
        else pattern += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern), QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QStringList findFilesByMask(const QString& dir, const QString& mask) {
    QStringList out;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& e : entries)
        if (matchesMask(e, mask)) out << e;
    return out;
}

namespace {
bool deletePath(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.constData()) == 0;
    if (DIR* d = opendir(path.constData())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            deletePath(path + '/' + e->d_name);
        }
        closedir(d);
    }
    return rmdir(path.constData()) == 0;
}

QString& tempDirPath() {
    static QString path;
    return path;
}
} // namespace

bool deleteTree(const QString& path) {
    if (path.isEmpty()) return false;
    QByteArray p = QFile::encodeName(toSlashes(path));
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return deletePath(p);
}

QString runTempDir() {
    QString& path = tempDirPath();
    if (path.isEmpty()) {
        // The process id in the name lets a later run tell a folder left by a killed run.
        QByteArray templ = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kvelor-%1-XXXXXX").arg(::getpid()));
        if (char* made = mkdtemp(templ.data())) {  // mkdtemp makes the folder with mode 0700
            path = QFile::decodeName(made) + '/';
        } else {
            return {};
        }
    }
    return path;
}

int removeStaleRunTempDirs() {
    int removed = 0;
    const QString own = tempDirPath();
    const QDir tmp(QDir::tempPath());
    for (const QFileInfo& f : tmp.entryInfoList({QStringLiteral("kvelor-*-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QStringList parts = f.fileName().split('-');
        bool isNumber = false;
        const qint64 pid = parts.size() == 3 ? parts[1].toLongLong(&isNumber) : 0;
        if (!isNumber || pid <= 0 || pid == ::getpid()) continue;
        if (!own.isEmpty() && f.absoluteFilePath() + '/' == own) continue;
        struct stat st {};
        // Only our own folders, and only when their process is gone.
        if (::lstat(QFile::encodeName(f.absoluteFilePath()).constData(), &st) != 0 || st.st_uid != ::getuid()) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        if (deleteTree(f.absoluteFilePath())) ++removed;
    }
    return removed;
}

void removeRunTempDir() {
    QString& path = tempDirPath();
    if (path.isEmpty()) return;
    deleteTree(path);
    path.clear();
}

} // namespace kv::sys
