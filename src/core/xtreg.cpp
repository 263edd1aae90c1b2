#include "xtreg.h"

#include "platform/system/error.h"
#include "platform/system/registry.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <QtEndian>

namespace kv::core {
namespace {

using kv::sys::Hive;
using kv::sys::RegistryKey;
using kv::sys::RegValueType;

enum class Kind { Integer, Enumeration, Float, String, Variant, Set, Object, Unsupported };

Kind kindOf(const QMetaProperty& p) {
    if (p.isFlagType()) return Kind::Set;
    if (p.isEnumType()) return Kind::Enumeration;
    switch (p.metaType().id()) {
    case QMetaType::Bool: return Kind::Enumeration;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::QChar:
    case QMetaType::Long: case QMetaType::LongLong: case QMetaType::ULong: case QMetaType::ULongLong:
        return Kind::Integer;
    case QMetaType::Double: case QMetaType::Float: return Kind::Float;
    case QMetaType::QString: case QMetaType::QByteArray: return Kind::String;
    case QMetaType::QVariant: return Kind::Variant;
    default: break;
    }
    if (p.metaType().flags() & QMetaType::PointerToQObject) return Kind::Object;
    return Kind::Unsupported;
}

QString subPath(const QString& keyPath, const QString& name) {
    QString p = keyPath;
    if (!p.endsWith('\\')) p += '\\';
    return p + name;
}

RegistryKey createKey(const QString& path) {
    RegistryKey key;
    if (!key.open(Hive::CurrentUser, path, true)) throw KvError(QStringLiteral("Cannot create key: %1").arg(path));
    return key;
}

void saveTo(const QObject& object, const QString& keyPath) {
    RegistryKey key = createKey(keyPath);
    const QMetaObject* meta = object.metaObject();
    // QObject's own properties are not the object's published data.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QString name = QString::fromLatin1(p.name());
        const QVariant v = p.read(&object);
        switch (kindOf(p)) {
        case Kind::Integer:
            key.writeInteger(name, p.metaType().id() == QMetaType::QChar ? qint32(v.toChar().unicode()) : qint32(v.toLongLong()));
            break;
        case Kind::Enumeration:
            if (p.metaType().id() == QMetaType::Bool) key.writeString(name, v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
            else key.writeString(name, QString::fromLatin1(p.enumerator().valueToKey(v.toInt())));
            break;
        case Kind::Float: {
            QByteArray bytes(8, '\0');
            qToLittleEndian<double>(v.toDouble(), bytes.data());
            key.writeBinary(name, bytes);
            break;
        }
        case Kind::String:
        case Kind::Variant: key.writeString(name, v.toString()); break;
        case Kind::Set: {
            RegistryKey sub = createKey(subPath(keyPath, name));
            const QMetaEnum e = p.enumerator();
            const int set = v.toInt();
            for (int k = 0; k < e.keyCount(); ++k)
                sub.writeInteger(QString::fromLatin1(e.key(k)), (set & e.value(k)) == e.value(k) && e.value(k) != 0 ? 1 : 0);
            break;
        }
        case Kind::Object:
            if (const QObject* child = v.value<QObject*>()) saveTo(*child, subPath(keyPath, name));
            break;
        case Kind::Unsupported: break;
        }
    }
}

void loadFrom(QObject& object, const QString& keyPath) {
    RegistryKey key;
    if (!key.open(Hive::CurrentUser, keyPath, false)) return;
    const QMetaObject* meta = object.metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QString name = QString::fromLatin1(p.name());
        const Kind kind = kindOf(p);
        if (kind == Kind::Set) {
            RegistryKey sub;
            if (!sub.open(Hive::CurrentUser, subPath(keyPath, name), false)) continue;
            const QMetaEnum e = p.enumerator();
            int set = 0;
            for (int k = 0; k < e.keyCount(); ++k) {
                const QString element = QString::fromLatin1(e.key(k));
                if (e.value(k) < 0 || quint32(e.value(k)) >= (1u << 31)) continue;  // beyond 32 elements
                if (sub.valueExists(element) && sub.readInteger(element) != 0) set |= e.value(k);
            }
            p.write(&object, set);
            continue;
        }
        if (kind == Kind::Object) {
            if (QObject* child = p.read(&object).value<QObject*>()) loadFrom(*child, subPath(keyPath, name));
            continue;
        }
        if (!key.valueExists(name)) continue;
        switch (kind) {
        case Kind::Integer: p.write(&object, key.readInteger(name)); break;
        case Kind::Enumeration: {
            const QString stored = key.readString(name);
            if (p.metaType().id() == QMetaType::Bool) {
                if (stored == QLatin1String("True")) p.write(&object, true);
                else if (stored == QLatin1String("False")) p.write(&object, false);
            } else {
                bool ok = false;
                const int value = p.enumerator().keyToValue(stored.toLatin1().constData(), &ok);
                if (ok) p.write(&object, value);  // an unknown name keeps the current value
            }
            break;
        }
        case Kind::Float: {
            const QByteArray bytes = key.readBinary(name);
            if (bytes.size() == 8) p.write(&object, qFromLittleEndian<double>(bytes.constData()));
            break;
        }
        case Kind::String:
        case Kind::Variant: p.write(&object, key.readString(name)); break;
        default: break;
        }
    }
}

} // namespace

void SaveObjectToRegistry(const QObject& object, const QString& keyPath) { saveTo(object, keyPath); }
void LoadObjectFromRegistry(QObject& object, const QString& keyPath) { loadFrom(object, keyPath); }

} // namespace kv::core
