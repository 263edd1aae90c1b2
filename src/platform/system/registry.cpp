#include "registry.h"

#include "error.h"

#include <QDir>
#include <QIODevice>
#include <QSettings>

namespace kv::sys {
namespace {

// The marker entry that keeps a key alive when it holds no values.
const QString kKeyMarker = QStringLiteral(".");

QString escape(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') { out += QStringLiteral("\\n"); continue; }
        if (c == '\r') { out += QStringLiteral("\\r"); continue; }
        out += c;
    }
    return out;
}

// Reads a quoted text starting at `pos` (which holds the opening quote); advances past the closing one.
bool readQuoted(const QString& line, int& pos, QString& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < line.size()) {
            const QChar n = line[pos++];
            out += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
        } else {
            out += c;
        }
    }
    return false;
}

bool readRegFile(QIODevice& device, QSettings::SettingsMap& map) {
    QString group;
    const QString text = QString::fromUtf8(device.readAll());
    for (QString line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2).replace('\\', '/');
            map.insert(group.isEmpty() ? kKeyMarker : group + '/' + kKeyMarker, true);
            continue;
        }
        int pos = 0;
        QString name;
        if (!readQuoted(line, pos, name) || pos >= line.size() || line[pos] != '=') continue;
        ++pos;
        const QString rest = line.mid(pos);
        const QString key = group.isEmpty() ? name : group + '/' + name;
        if (rest.startsWith('"')) {
            QString value;
            int p = 0;
            if (readQuoted(rest, p, value)) map.insert(key, value);
        } else if (rest.startsWith(QLatin1String("dword:"))) {
            bool ok = false;
            const quint32 v = rest.mid(6).toUInt(&ok, 16);
            if (ok) map.insert(key, qint32(v));
        } else if (rest.startsWith(QLatin1String("hex:"))) {
            map.insert(key, QByteArray::fromHex(rest.mid(4).remove(',').toLatin1()));
        }
    }
    return true;
}

bool writeRegFile(QIODevice& device, const QSettings::SettingsMap& map) {
    // Group the entries by key; QSettings hands them over sorted.
    QMap<QString, QStringList> byGroup;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int slash = it.key().lastIndexOf('/');
        const QString group = slash < 0 ? QString() : it.key().left(slash);
        const QString name = it.key().mid(slash + 1);
        QStringList& lines = byGroup[group];
        if (name == kKeyMarker) continue;
        const QVariant& v = it.value();
        QString line = '"' + escape(name) + QStringLiteral("\"=");
        if (v.typeId() == QMetaType::QByteArray) {
            QStringList hex;
            for (char b : v.toByteArray()) hex << QString::asprintf("%02x", static_cast<unsigned char>(b));
            line += QStringLiteral("hex:") + hex.join(',');
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::LongLong) {
            line += QString::asprintf("dword:%08x", quint32(v.toLongLong()));
        } else {
            line += '"' + escape(v.toString()) + '"';
        }
        lines << line;
    }
    QString out;
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it) {
        out += '[' + QString(it.key()).replace('/', '\\') + QStringLiteral("]\n");
        for (const QString& l : it.value()) out += l + '\n';
        out += '\n';
    }
    return device.write(out.toUtf8()) >= 0;
}

QSettings::Format regFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("reg"), readRegFile, writeRegFile);
    return format;
}

QString& registryRoot() {
    static QString root;
    return root;
}

} // namespace

void setRegistryRoot(const QString& dir) {
    registryRoot() = dir;
    const QSettings::Format f = regFormat();
    if (dir.isEmpty()) {
        // Back to the standard places of QSettings.
        QSettings::setPath(f, QSettings::UserScope, QDir::homePath() + QStringLiteral("/.config"));
        QSettings::setPath(f, QSettings::SystemScope, QStringLiteral("/etc/xdg"));
    } else {
        QSettings::setPath(f, QSettings::UserScope, dir + QStringLiteral("/user"));
        QSettings::setPath(f, QSettings::SystemScope, dir + QStringLiteral("/machine"));
    }
}

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

namespace {
struct KeyName {
    QString organisation, application, group;
};
bool splitKeyPath(const QString& path, KeyName& out) {
    QStringList parts = QString(path).replace('/', '\\').split('\\', Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0) return false;
    out.organisation = parts[1];
    out.application = parts[2];
    out.group = parts.mid(3).join('/');
    return true;
}
std::unique_ptr<QSettings> makeSettings(Hive hive, const KeyName& k) {
    return std::make_unique<QSettings>(regFormat(), hive == Hive::CurrentUser ? QSettings::UserScope : QSettings::SystemScope,
                                       k.organisation, k.application);
}
QString entry(const QString& group, const QString& name) { return group.isEmpty() ? name : group + '/' + name; }
} // namespace

bool RegistryKey::keyExists(Hive hive, const QString& path) {
    RegistryKey key;
    return key.open(hive, path, false);
}

bool RegistryKey::open(Hive hive, const QString& path, bool create) {
    settings_.reset();
    KeyName k;
    if (!splitKeyPath(path, k)) return false;
    auto s = makeSettings(hive, k);
    const QString marker = entry(k.group, kKeyMarker);
    bool exists = s->contains(marker);
    if (!exists) {
        // A key exists when anything is stored at or below it.
        const QString prefix = k.group.isEmpty() ? QString() : k.group + '/';
        for (const QString& key : s->allKeys())
            if (prefix.isEmpty() || key.startsWith(prefix)) { exists = true; break; }
    }
    if (!exists) {
        if (!create || !s->isWritable()) return false;
        s->setValue(marker, true);
        s->sync();
        if (s->status() != QSettings::NoError) return false;
    }
    settings_ = std::move(s);
    group_ = k.group;
    path_ = path;
    return true;
}

RegValueType RegistryKey::valueType(const QString& name) const {
    if (!settings_ || name == kKeyMarker) return RegValueType::None;
    const QVariant v = settings_->value(entry(group_, name));
    if (!v.isValid()) return RegValueType::None;
    switch (v.typeId()) {
    case QMetaType::QByteArray: return RegValueType::Binary;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return RegValueType::Integer;
    default: return RegValueType::String;
    }
}

QStringList RegistryKey::valueNames() const {
    QStringList out;
    if (!settings_) return out;
    settings_->beginGroup(group_);
    for (const QString& k : settings_->childKeys())
        if (k != kKeyMarker) out << k;
    settings_->endGroup();
    return out;
}

QStringList RegistryKey::subKeys() const {
    QStringList out;
    if (!settings_) return out;
    settings_->beginGroup(group_);
    out = settings_->childGroups();
    settings_->endGroup();
    return out;
}

namespace {
[[noreturn]] void invalidType(const QString& name) {
    throw KvError(QStringLiteral("Invalid data type for '%1'").arg(name));
}
} // namespace

QString RegistryKey::readString(const QString& name) const {
    if (valueType(name) != RegValueType::String) invalidType(name);
    return settings_->value(entry(group_, name)).toString();
}

qint32 RegistryKey::readInteger(const QString& name) const {
    if (valueType(name) != RegValueType::Integer) invalidType(name);
    return qint32(settings_->value(entry(group_, name)).toLongLong());
}

QByteArray RegistryKey::readBinary(const QString& name) const {
    if (valueType(name) != RegValueType::Binary) invalidType(name);
    return settings_->value(entry(group_, name)).toByteArray();
}

void RegistryKey::sync() {
    settings_->sync();
    if (settings_->status() != QSettings::NoError || !settings_->isWritable())
        throw KvError(QStringLiteral("Failed to set data for '%1'").arg(path_));
}

void RegistryKey::writeString(const QString& name, const QString& value) {
    if (!settings_) throw KvError(QStringLiteral("Failed to set data for '%1'").arg(name));
    settings_->setValue(entry(group_, name), value);
    sync();
}

void RegistryKey::writeInteger(const QString& name, qint32 value) {
    if (!settings_) throw KvError(QStringLiteral("Failed to set data for '%1'").arg(name));
    settings_->setValue(entry(group_, name), QVariant::fromValue<int>(value));
    sync();
}

void RegistryKey::writeBinary(const QString& name, const QByteArray& value) {
    if (!settings_) throw KvError(QStringLiteral("Failed to set data for '%1'").arg(name));
    settings_->setValue(entry(group_, name), value);
    sync();
}

void RegistryKey::deleteValue(const QString& name) {
    if (!settings_) return;
    settings_->remove(entry(group_, name));
    sync();
}

} // namespace kv::sys
