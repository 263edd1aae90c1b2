#pragma once
// The record copies: one algorithm that appends the current row of any source (a query, a main
// table, a package table of a received package) to a table of the same kind, by field position.
// The source fields are found by name without regard to case; the destination's first k fields
// take their values in order, a text longer than its field is cut to the field's width, and the
// fields after the first k stay NULL.

#include "platform/db/database.h"
#include "platform/db/fielddef.h"
#include "platform/paradox/paradox_table.h"

#include <QSqlRecord>
#include <QVariant>

#include <memory>

namespace kv::exchange {

// The message of a source that lacks a field the copy needs.
QString FieldNotFoundText(const QString& field);
// The message of an append whose key is already in an indexed destination.
QString KeyViolationText();

// A table rows are appended to: a main table of a database or a package table being written.
class RecordDest {
public:
    virtual ~RecordDest() = default;
    virtual const kv::db::TableDef& Layout() const = 0;
    // Whether a row with these values of the active index's fields is there.
    virtual bool HasKey(const QVariantList& key) const = 0;
    // Appends one row whose first values.size() fields take the values (already cut to width);
    // throws KvError, KeyViolationText() for a key that is there.
    virtual void Append(const QVariantList& values) = 0;
};

// A main table of a database, through its primary key.
class MainTableDest : public RecordDest {
public:
    MainTableDest(kv::db::Database& db, const QString& table);
    const kv::db::TableDef& Layout() const override { return def_; }
    bool HasKey(const QVariantList& key) const override;
    void Append(const QVariantList& values) override;

private:
    kv::db::Database& db_;
    kv::db::TableDef def_;
    QStringList key_;
};

// A row of a Paradox table (a received package's table) as a source: values in the form the
// database layer reads (QString, int, QDate, QDateTime, QByteArray, NULL).
QSqlRecord RecordOf(const kv::paradox::ParadoxTable& table, size_t row);

void CopyRequestRec(RecordDest& dest, const QSqlRecord& source);
void CopyAgentRec(RecordDest& dest, const QSqlRecord& source);
void CopySignRec(RecordDest& dest, const QSqlRecord& source);
void CopySchoolRec(RecordDest& dest, const QSqlRecord& source);
void CopyFacultyRec(RecordDest& dest, const QSqlRecord& source);
void CopyNodeRec(RecordDest& dest, const QSqlRecord& source);
void CopyPkcontRec(RecordDest& dest, const QSqlRecord& source);
void CopyPackRec(RecordDest& dest, const QSqlRecord& source);
// `photo` supplies the Photo value (normally the source's own "Photo" field, as the overload
// without it takes). HostelNumber is copied as the 18th value only when the source has it.
void CopyAnketaRec(RecordDest& dest, const QSqlRecord& source, const QVariant& photo);
void CopyAnketaRec(RecordDest& dest, const QSqlRecord& source);

// The questionnaires of request versions copied from a package table into a main table of the
// same connection (the package's work database attached as `schema`), each version's rows by one
// statement, prepared once, in the order of Pib and Anketa_id. Each row gets the values
// CopyAnketaRec gives it, Photo from the package row, and every value is checked as that copy
// checks it before anything is written; History is "0" (the caller marks the versions after).
class AnketaVersionCopy {
public:
    AnketaVersionCopy(kv::db::Database& db, const QString& destTable, const QString& schema, const kv::db::TableDef& source);
    ~AnketaVersionCopy();
    // Copies the rows of one version (its key values as stored or as the program reads them);
    // returns their Anketa_id values.
    QStringList Copy(const QVariantList& versionKey);

private:
    QString destName_;
    QList<std::pair<kv::db::FieldDef, kv::db::FieldDef>> checked_;  // the destination and source field of each value
    int photo_ = -1;                                                // Photo's place among them
    std::unique_ptr<kv::db::Statement> values_, insert_;
};

} // namespace kv::exchange
