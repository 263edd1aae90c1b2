#pragma once
// An ini file with the rules of the Windows profile functions: section and key names compared
// without regard to case, values trimmed and stripped of enclosing quotes, lines kept in their
// order, text in code page 1251 with CR LF line ends. Every write goes to disk at once (through a
// temporary file and a rename, so a failed write leaves the old file whole).

#include <QString>
#include <QStringList>
#include <QDateTime>

namespace kv::sys {

class IniFile {
public:
    explicit IniFile(const QString& path);

    const QString& fileName() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // The value as a decimal (or "0x" hex) integer; `def` when absent or not a number.
    int readInteger(const QString& section, const QString& key, int def) const;
    // "0" is false, any other integer true; `def` when absent or not a number.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Throw KvError when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sectionKeys(const QString& section) const;
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

private:
    void reloadIfChanged() const;
    void save();
    int findSection(const QString& section) const;  // line index of "[section]", -1 when none
    int findKey(int sectionLine, const QString& key) const;
    int sectionEnd(int sectionLine) const;           // first line after the section's last line

    QString path_;
    mutable QStringList lines_;
    mutable QDateTime loadedTime_;
    mutable qint64 loadedSize_ = -1;
};

} // namespace kv::sys
