#pragma once
// The tables of the program's database: every field in order with its type and size, the keys,
// the secondary indexes and the index list that reindexing adds, the grids' column titles and the
// fixed field lists of the signed texts.

#include "platform/db/fielddef.h"

#include <QList>
#include <QString>

namespace kv::core::schema {

// Where a table comes from: created by the program when missing, a dictionary that is created
// empty with its key when missing, or a dictionary that only the dictionary archive brings.
enum class Origin { Created, DictionaryCreatedEmpty, Dictionary };

struct SchemaTable {
    QString component;  // the data module's component ("tblRequest")
    kv::db::TableDef def;
    Origin origin;
};

// Every table of the data module in the order of its description; tblA_id, tblDistrict1 and the
// other second views of a table are not listed (they read the table of another entry).
const QList<SchemaTable>& Tables();
// The entry of a table by its SQL name ("Request") or its component; nullptr when unknown.
const SchemaTable* FindTable(const QString& nameOrComponent);

// One row of the index list that the data module adds (16 rows on 14 tables), with the field list
// written exactly as documented (a trailing ";" included).
struct IndexEntry {
    QString component;
    QString table;
    QString index;
    QString fieldList;
    bool primary;
};
const QList<IndexEntry>& IndexTable();

// The column title a grid shows for a field of "Request" or "Anketa"; empty when it has none.
QString DisplayLabel(const QString& table, const QString& field);

// The persistent fields of a signing query, in the order of the signed text. `raw`: the text is
// taken as its stored bytes, without the platform's character translation.
struct PersistentField {
    kv::db::FieldDef field;
    bool raw;
};
enum class SignQuery { Request, Agent, Node, Anketa, AnketaWithoutHostel };
const QList<PersistentField>& SignFields(SignQuery query);

} // namespace kv::core::schema
