#pragma once
// A package table being written in a folder: rows are appended one at a time and the files (.db,
// its .px on the keyed tables, its .mb when it has a memo or blob field) are written at Close.
// A keyed table refuses a key it already holds, as its primary index would.

#include "exchange/ptables.h"
#include "exchange/recordcopy.h"
#include "platform/paradox/value.h"

#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace kv::exchange {

// The Paradox value of a database value for a field of that layout (texts in code page 1251).
kv::paradox::Value ParadoxValue(const kv::db::FieldDef& field, const QVariant& value);

class PTableFile : public RecordDest {
public:
    // Creates the table in `folder`, replacing one left there by an earlier run.
    PTableFile(const QString& folder, PTable table);
    ~PTableFile() override;

    const kv::db::TableDef& Layout() const override;
    bool HasKey(const QVariantList& key) const override;
    void Append(const QVariantList& values) override;

    // Rows whose first field equals `value` (pSchool: an institution's rows) are there.
    bool HasFirst(const QVariant& value) const;
    qint64 RowCount() const;
    // Writes the files; nothing more can be appended. Called by the destructor when not called.
    void Close();
    QString FilePath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The files a package table's layout writes (the .db, and its .mb and .px when it has them).
QStringList PTableFileNames(PTable table);

} // namespace kv::exchange
