#pragma once
// One table of the database seen the way the program's windows use a table component: its rows
// in the order of one of its indexes, ranges on a prefix of that index, look-ups, a design-time
// filter, calculated fields, and checked writes. Each call is one query: nothing is left
// positioned, so a caller that needs "the row the cursor stands on" gets that row back.

#include "platform/db/database.h"

#include <QSqlRecord>

#include <functional>
#include <optional>

namespace kv::db {

using FieldValues = QList<std::pair<QString, QVariant>>;

class Table {
public:
    // `indexName`: the documented index whose order the table follows; empty for the primary one.
    Table(Database& db, QString tableName, QString indexName = {});

    const QString& name() const { return name_; }
    const QString& indexName() const { return indexName_; }
    Database& database() const { return *db_; }
    bool exists() const;
    const TableDef& def() const;
    QStringList indexFields() const;

    // Rows whose first index fields equal `prefix` (all rows for an empty prefix), in index order.
    QList<QSqlRecord> range(const QVariantList& prefix = {}) const;
    std::optional<QSqlRecord> firstInRange(const QVariantList& prefix = {}) const;
    std::optional<QSqlRecord> lastInRange(const QVariantList& prefix = {}) const;
    qint64 count(const QVariantList& prefix = {}) const;
    bool isEmpty() const { return count() == 0; }
    // The first row in index order whose `fields` equal `values`.
    std::optional<QSqlRecord> locate(const QStringList& fields, const QVariantList& values) const;

    // Writes, checked against the table's layout (see values.h). Rows are matched exactly on
    // `whereFields`; the count of rows changed is returned.
    void insert(const FieldValues& values) const;
    int update(const FieldValues& values, const QStringList& whereFields, const QVariantList& whereValues) const;
    int remove(const QStringList& whereFields, const QVariantList& whereValues) const;

    // The fields the component shows, in order; empty for every field of the table.
    QStringList Fields;
    // The design-time filter text (an SQL condition of constants) and whether it is switched on.
    QString Filter;
    bool Filtered = false;
    // Calculated fields: appended to every row read, then filled by OnCalcFields.
    QList<FieldDef> CalcFields;
    std::function<void(QSqlRecord&)> OnCalcFields;

    // "f1"=:k0 and "f2"=:k1 ... for the fields given (an empty value tests "is null"); fills `params`.
    QString whereEqual(const QStringList& fields, const QVariantList& values, Params& params, const QString& prefix = QStringLiteral("k")) const;
    // "f1","f2",... of the table's index, each followed by `suffix` (" desc").
    QString orderBy(const QString& suffix = {}) const;

private:
    QString columns() const;
    QList<QSqlRecord> select(const QVariantList& prefix, const QString& suffix, int limit) const;
    // The layout of each column of a query's rows (null for a column that is not a field).
    QList<const FieldDef*> columnFields(const QSqlRecord& raw) const;
    QSqlRecord readRow(const QSqlRecord& raw, const QList<const FieldDef*>& columns) const;

    Database* db_;
    QString name_;
    QString indexName_;
};

// An INSERT prepared once for many rows of one table (loading, generating): each row is checked
// like Table::insert. Use it inside a Transaction.
class RowWriter {
public:
    RowWriter(Database& db, const QString& table, const QStringList& fields);
    void write(const QVariantList& values);

private:
    QString table_;
    QList<FieldDef> fields_;
    QSqlQuery query_;
};

} // namespace kv::db
