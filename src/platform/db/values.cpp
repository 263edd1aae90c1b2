#include "platform/db/values.h"

#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QMetaType>

#include <limits>

namespace kv::db {

namespace {

QString typeName(FieldType t) {
    switch (t) {
    case FieldType::Alpha: return QStringLiteral("текстове");
    case FieldType::LongInt:
    case FieldType::ShortInt: return QStringLiteral("цілочислове");
    case FieldType::Date: return QStringLiteral("дата");
    case FieldType::Timestamp: return QStringLiteral("дата і час");
    case FieldType::Memo: return QStringLiteral("мемо");
    case FieldType::Blob: return QStringLiteral("двійкове");
    }
    return {};
}

[[noreturn]] void badValue(const QString& table, const FieldDef& f, const QVariant& v) {
    throw KvError(QStringLiteral("Неприпустиме значення \"%1\" для поля \"%2\" (%3) таблиці \"%4\"")
                      .arg(v.toString(), f.name, typeName(f.type), table));
}

bool isNullish(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return true;
    if (v.typeId() == QMetaType::QString) return v.toString().isEmpty();
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().isEmpty();
    return false;
}

QVariant storedText(const QString& table, const FieldDef& f, const QString& text) {
    if (const QChar bad = kv::text::firstNonCp1251(text); !bad.isNull())
        throw KvError(QStringLiteral("Символ \"%1\" у полі \"%2\" таблиці \"%3\" не належить кодовій сторінці 1251")
                          .arg(bad, f.name, table));
    // Sizes count characters of code page 1251, one byte each, so a surrogate pair never gets here.
    if (f.type == FieldType::Alpha && text.size() > f.size)
        throw KvError(QStringLiteral("Значення поля \"%1\" таблиці \"%2\" задовге: %3 символів, допустимо %4")
                          .arg(f.name, table)
                          .arg(text.size())
                          .arg(f.size));
    return text;
}

QVariant storedInt(const QString& table, const FieldDef& f, const QVariant& v) {
    bool ok = false;
    qlonglong n = 0;
    if (v.typeId() == QMetaType::QString) n = v.toString().trimmed().toLongLong(&ok);
    else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Bool) ok = false;
    else n = v.toLongLong(&ok);
    if (!ok) badValue(table, f, v);
    const qlonglong lo = f.type == FieldType::ShortInt ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
    const qlonglong hi = f.type == FieldType::ShortInt ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
    if (n < lo || n > hi) badValue(table, f, v);
    return n;
}

} // namespace

QString isoDate(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

QString isoDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return {};
    return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QDate dateFromStored(const QVariant& v) {
    if (v.isNull()) return {};
    const QString s = v.toString();
    if (s.size() < 10) return {};
    return QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime dateTimeFromStored(const QVariant& v) {
    if (v.isNull()) return {};
    const QString s = v.toString();
    if (s.size() == 10) {
        const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    return QDateTime::fromString(s, s.size() > 19 ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QVariant toStored(const QString& table, const FieldDef& f, const QVariant& v) {
    if (isNullish(v)) return QVariant(QMetaType::fromType<QString>());
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
        if (v.typeId() == QMetaType::QByteArray) badValue(table, f, QStringLiteral("<bytes>"));
        return storedText(table, f, v.toString());
    case FieldType::LongInt:
    case FieldType::ShortInt: return storedInt(table, f, v);
    case FieldType::Date: {
        QDate d;
        if (v.typeId() == QMetaType::QDate) d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime) d = v.toDateTime().date();
        else if (v.typeId() == QMetaType::QString && v.toString().size() == 10) d = dateFromStored(v);
        if (!d.isValid()) badValue(table, f, v);
        return isoDate(d);
    }
    case FieldType::Timestamp: {
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime) dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate) dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QString) dt = dateTimeFromStored(v);
        if (!dt.isValid()) badValue(table, f, v);
        return isoDateTime(dt);
    }
    case FieldType::Blob:
        if (v.typeId() != QMetaType::QByteArray) badValue(table, f, v);
        return v;
    }
    return v;
}

QVariant fromStored(const FieldDef& f, const QVariant& stored) {
    if (stored.isNull()) return stored;
    switch (f.type) {
    case FieldType::Date: return dateFromStored(stored);
    case FieldType::Timestamp: return dateTimeFromStored(stored);
    case FieldType::LongInt:
    case FieldType::ShortInt: return stored.toInt();
    case FieldType::Blob: return stored.toByteArray();
    default: return stored.toString();
    }
}

} // namespace kv::db
