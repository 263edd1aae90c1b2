#pragma once
// The settings store that stands for the registry keys of the original platform: a key path such as
// "\Software\VOR TEL\KVELOR\Acts" names QSettings of organisation "VOR TEL" and application "KVELOR"
// (user scope for the current user's hive, system scope for the machine's) and a group below it.
// Strings, integers and binary values are kept apart, as registry value types are: the store's own
// file format records the type of every value.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace kv::sys {

enum class Hive { CurrentUser, LocalMachine };

enum class RegValueType { None, String, Integer, Binary };

// Redirects both hives to files under `dir` (tests); an empty `dir` restores the standard places.
void setRegistryRoot(const QString& dir);

class RegistryKey {
public:
    RegistryKey();
    ~RegistryKey();
    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;

    // Opens the key; with `create` the key is made when missing. False when the path names no
    // store ("\Software\<organisation>\<application>" at least) or the key cannot be opened/created.
    bool open(Hive hive, const QString& path, bool create);
    static bool keyExists(Hive hive, const QString& path);
    bool isOpen() const { return settings_ != nullptr; }
    const QString& path() const { return path_; }

    RegValueType valueType(const QString& name) const;
    bool valueExists(const QString& name) const { return valueType(name) != RegValueType::None; }
    QStringList valueNames() const;
    QStringList subKeys() const;

    // Reading a value of another type throws KvError ("Invalid data type for '%s'"), as the
    // original registry access did.
    QString readString(const QString& name) const;
    qint32 readInteger(const QString& name) const;
    QByteArray readBinary(const QString& name) const;

    // Throw KvError when the store cannot be written.
    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, qint32 value);
    void writeBinary(const QString& name, const QByteArray& value);
    void deleteValue(const QString& name);

private:
    void sync();

    std::unique_ptr<QSettings> settings_;
    QString group_;  // "/"-separated group of the key inside its store, empty for the store's root
    QString path_;
};

} // namespace kv::sys
