#pragma once
// The package tables: the nine Paradox tables a request package carries (pNode ... pPack). One
// definition of their layouts serves forming, the import, the merge and the acts package. Each
// begins with the leading fields of its main table in the same order, which the record copies
// rely on.

#include "platform/db/fielddef.h"
#include "platform/paradox/field.h"

#include <QList>
#include <QString>

#include <vector>

namespace kv::exchange {

enum class PTable { Node, Agent, Sign, Request, Anketa, School, Faculty, Pkcont, Pack };

struct PTableLayout {
    PTable id;
    QString component;  // the data path window's table component ("tblPackNode")
    QString mainTable;  // the main table of the same kind ("Node")
    // name "pNode", fileName "pNode.db"; the keyed tables have the index "Primary" on their key.
    kv::db::TableDef def;
    int keyFieldCount() const;
};

// The nine layouts, in the order of the enumeration.
const QList<PTableLayout>& PTables();
const PTableLayout& PTableOf(PTable table);
// By table name ("pNode"), file name or component, without regard to case; nullptr when unknown.
const PTableLayout* FindPTable(const QString& name);

// The Paradox field list a layout is written with: code page 1251 names, memo PUBLIC_KEY with 240
// characters in the record, blob Photo with a leader of 1.
std::vector<kv::paradox::FieldDef> ParadoxFields(const kv::db::TableDef& def);

} // namespace kv::exchange
