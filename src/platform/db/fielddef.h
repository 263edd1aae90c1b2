#pragma once
// Table layouts as the program describes them: fields with Paradox types and sizes, keys and named
// indexes. A layout is what a table is created from and what every write is checked against.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv::db {

// A alpha (n characters), I long integer, S short integer, D date, TS timestamp, M memo (n = the
// part kept in the record; the text itself is not limited), B binary blob.
enum class FieldType { Alpha, LongInt, ShortInt, Date, Timestamp, Memo, Blob };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Alpha;
    int size = 0;  // characters of an alpha field, the record part of a memo; 0 for the others
    bool operator==(const FieldDef&) const = default;
};

struct IndexDef {
    QString name;        // the documented name: "Pr", "s_id", "A_id", "Primary", ...
    QStringList fields;  // in index order
    bool primary = false;
    bool operator==(const IndexDef&) const = default;
};

struct TableDef {
    QString name;      // the SQL name of the table ("Request")
    QString fileName;  // the table's file among the Paradox tables ("Request.DB")
    QList<FieldDef> fields;
    QList<IndexDef> indexes;  // the primary index first, when there is one

    const FieldDef* field(const QString& fieldName) const;  // without regard to case
    int fieldIndex(const QString& fieldName) const;         // -1 when absent
    const IndexDef* primaryIndex() const;
    const IndexDef* index(const QString& indexName) const;  // without regard to case
};

// "school_id;faculty_id;" -> {"school_id", "faculty_id"}: a trailing or doubled separator adds no field.
QStringList parseFieldList(const QString& list);

FieldDef alpha(const QString& name, int size);
FieldDef longInt(const QString& name);
FieldDef shortInt(const QString& name);
FieldDef date(const QString& name);
FieldDef timestamp(const QString& name);
FieldDef memo(const QString& name, int size);
FieldDef blob(const QString& name);

// The declared SQL type that keeps the Paradox type and size in the database's own schema
// ("VARCHAR(80)", "CLOB(240)", "INTEGER", "SMALLINT", "DATE", "TIMESTAMP", "BLOB") and gives the
// column the right affinity: texts stay texts ("0" is never turned into 0).
QString declaredType(const FieldDef& field);
// The reverse; nothing for a declared type this layer did not write.
std::optional<FieldDef> fieldFromDeclared(const QString& name, const QString& declared);

// Double-quoted SQL identifier.
QString quoteId(const QString& id);
// Whether `id` is a plain identifier (letters, digits, "_", not starting with a digit), optionally
// with one "alias." in front: the only names this layer puts into SQL text unbound.
bool isPlainIdentifier(const QString& id, bool allowQualified = false);

} // namespace kv::db
