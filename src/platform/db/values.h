#pragma once
// How field values are stored: empty texts as NULL, dates and times as ISO texts, integers checked
// against their Paradox width, texts against their field size and code page 1251.

#include "platform/db/fielddef.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>

namespace kv::db {

QString isoDate(const QDate& d);          // yyyy-MM-dd; empty for an invalid date
QString isoDateTime(const QDateTime& dt); // yyyy-MM-dd hh:mm:ss, with .zzz when it has milliseconds
QDate dateFromStored(const QVariant& v);          // invalid for NULL or a text that is no ISO date
QDateTime dateTimeFromStored(const QVariant& v);  // also takes a bare ISO date (00:00:00)

// The value as it is bound for `field` of `table`. Throws KvError for a text longer than the
// field, a text outside code page 1251, an integer out of range, or a value of the wrong kind.
QVariant toStored(const QString& table, const FieldDef& field, const QVariant& value);
// The stored value as the program reads it: QDate, QDateTime, int, QString, QByteArray or NULL.
QVariant fromStored(const FieldDef& field, const QVariant& stored);

} // namespace kv::db
