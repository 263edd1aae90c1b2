#pragma once
// What the bootstrap needs between Paradox files and the database: a layer field for a Paradox
// field, a stored value for a Paradox value, and values moved from one Paradox field to another.

#include "platform/db/fielddef.h"
#include "platform/paradox/paradox.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kv::core {

// The layer's field for a Paradox field; nothing for a type the database has no field for.
std::optional<kv::db::FieldDef> LayerField(const kv::paradox::FieldDef& field, int codePage);
// The field's name as text.
QString ParadoxFieldName(const kv::paradox::FieldDef& field, int codePage);
// The index of the field named `name` (ASCII case aside), -1 when absent.
int ParadoxFieldIndex(const kv::paradox::ParadoxTable& table, const QString& name);

// A value of `table` read as the layer writes `target`: texts decoded from the table's code page,
// dates as QDate, timestamps as QDateTime, integers, blobs as bytes. Throws KvError for a value
// that has no such form.
QVariant ParadoxToVariant(const kv::paradox::Value& value, const kv::db::FieldDef& target, int codePage,
                          const QString& where);

// A value moved into a field of type `target` of a rebuilt table, as an INSERT ... SELECT moves it
// (a date into a timestamp, the date part of a timestamp, a text into a memo). Throws KvError.
kv::paradox::Value ConvertParadoxValue(const kv::paradox::Value& value, kv::paradox::FieldType target,
                                       const QString& where);

} // namespace kv::core
