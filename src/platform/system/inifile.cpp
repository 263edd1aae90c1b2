#include "inifile.h"

#include "error.h"
#include "platform/text/qt_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kv::sys {
namespace {

QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith('[')) return {};
    const int close = t.indexOf(']');
    if (close < 0) return {};
    return t.mid(1, close - 1).trimmed();
}

bool isSectionLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith('[') && t.indexOf(']') > 0;
}

// Splits "key = value" into its trimmed parts; false for lines without "=" and comments.
bool splitKey(const QString& line, QString& key, QString& value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) return false;
    const int eq = t.indexOf('=');
    if (eq < 0) return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}

QString unquote(const QString& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.mid(1, v.size() - 2);
    return v;
}

bool parseInt(const QString& text, int& out) {
    bool ok = false;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) out = int(t.mid(2).toUInt(&ok, 16));
    else out = t.toInt(&ok, 10);
    return ok;
}

} // namespace

IniFile::IniFile(const QString& path) : path_(path) { reloadIfChanged(); }

void IniFile::reloadIfChanged() const {
    const QFileInfo fi(path_);
    if (!fi.exists()) {
        if (loadedSize_ != -1 || !lines_.isEmpty()) { lines_.clear(); loadedSize_ = -1; }
        return;
    }
    if (fi.size() == loadedSize_ && fi.lastModified() == loadedTime_) return;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString text = kv::text::fromCp1251(f.readAll());
    lines_ = text.split('\n');
    for (QString& l : lines_)
        if (l.endsWith('\r')) l.chop(1);
    if (!lines_.isEmpty() && lines_.back().isEmpty()) lines_.removeLast();
    loadedSize_ = fi.size();
    loadedTime_ = fi.lastModified();
}

void IniFile::save() {
    QSaveFile f(path_);
    if (f.open(QIODevice::WriteOnly)) {
        QByteArray bytes;
        for (const QString& l : lines_) {
            bytes += kv::text::toCp1251(l);
            bytes += "\r\n";
        }
        if (f.write(bytes) == bytes.size() && f.commit()) {
            const QFileInfo fi(path_);
            loadedSize_ = fi.size();
            loadedTime_ = fi.lastModified();
            return;
        }
    }
    throw KvError(QStringLiteral("Не вдалося записати файл %1").arg(path_));
}

int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i)
        if (isSectionLine(lines_[i]) && sectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const {
    int i = sectionLine + 1;
    while (i < lines_.size() && !isSectionLine(lines_[i])) ++i;
    return i;
}

int IniFile::findKey(int sectionLine, const QString& key) const {
    const int end = sectionEnd(sectionLine);
    QString k, v;
    for (int i = sectionLine + 1; i < end; ++i)
        if (splitKey(lines_[i], k, v) && k.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0) return def;
    const int line = findKey(s, key);
    if (line < 0) return def;
    QString k, v;
    splitKey(lines_[line], k, v);
    return unquote(v);
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    int value = 0;
    return parseInt(readString(section, key), value) ? value : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    int value = 0;
    return parseInt(readString(section, key), value) ? value != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    reloadIfChanged();
    const QStringList before = lines_;
    int s = findSection(section);
    if (s < 0) {
        if (!lines_.isEmpty() && !lines_.back().trimmed().isEmpty()) lines_ << QString();
        lines_ << QStringLiteral("[%1]").arg(section);
        s = int(lines_.size()) - 1;
    }
    const QString line = key + '=' + value;
    const int k = findKey(s, key);
    if (k >= 0) {
        QString oldKey, oldValue;
        splitKey(lines_[k], oldKey, oldValue);
        lines_[k] = oldKey + '=' + value;  // the stored spelling of the name stays
    } else {
        int end = sectionEnd(s);
        while (end > s + 1 && lines_[end - 1].trimmed().isEmpty()) --end;  // before trailing blank lines
        lines_.insert(end, line);
    }
    try {
        save();
    } catch (...) {
        lines_ = before;
        throw;
    }
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const {
    reloadIfChanged();
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    reloadIfChanged();
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QStringList IniFile::sectionKeys(const QString& section) const {
    reloadIfChanged();
    QStringList keys;
    const int s = findSection(section);
    if (s < 0) return keys;
    QString k, v;
    for (int i = s + 1, end = sectionEnd(s); i < end; ++i)
        if (splitKey(lines_[i], k, v)) keys << k;
    return keys;
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0) return;
    const int k = findKey(s, key);
    if (k < 0) return;
    const QStringList before = lines_;
    lines_.removeAt(k);
    try { save(); } catch (...) { lines_ = before; throw; }
}

void IniFile::eraseSection(const QString& section) {
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0) return;
    const QStringList before = lines_;
    const int end = sectionEnd(s);
    lines_.erase(lines_.begin() + s, lines_.begin() + end);
    try { save(); } catch (...) { lines_ = before; throw; }
}

} // namespace kv::sys
