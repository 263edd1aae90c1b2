#pragma once
// The History column of versioned rows: "0" on the current version of a key, "1" on the others.
// Which row is the newest follows the index of the table handed over (see the table components
// of the data module): tblRequest (Request_id, Update_id, Update_time), tblA_id (Anketa_id,
// Request_id, Update_id, Update_time), tblSchool (School_id, School_date), tblAgent, tblNode.
// The key is given as text and matched against the first field of that index.

#include "platform/db/table.h"

#include <QString>

#include <memory>

namespace kv::core {

// "1" on every row of the key, then "0" on the newest, in one transaction: the key never ends up
// with no current row, even when a write fails. No rows: nothing changes.
void MarkLastVersionActual(const QString& key, const kv::db::Table& table);
// MarkLastVersionActual for many keys of one table, in the caller's transaction: each key by one
// statement, prepared once, that writes only the rows whose History changes.
class LastVersionMarker {
public:
    explicit LastVersionMarker(const kv::db::Table& table);
    ~LastVersionMarker();
    void Mark(const QString& key);
    // Mark after rows of the key were written with History "0": a key with one row has it right,
    // which the index tells without reading the row.
    void MarkWritten(const QString& key);

private:
    QVariant lookup(const QString& key) const;
    const kv::db::Table& table_;
    QString field_;
    std::unique_ptr<kv::db::Statement> update_, several_;
};

// Whether a row of the key has History "0".
bool HasActualRecord(const QString& key, const kv::db::Table& table);
// Whether the newest current row of the key range of `value` has `fieldName` equal to `value`.
bool IsActualValue(const QString& fieldName, const QString& value, const kv::db::Table& table);

} // namespace kv::core
