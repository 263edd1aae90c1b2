#pragma once
// The requisites text of an institution row, shown beside the institution grids of the listing
// and import windows. Works on any row that carries the institution fields under their School
// names; a row lacking one of them throws KvError (the field-not-found text).

#include <QSqlRecord>
#include <QStringList>

namespace kv::hierarchy {

void GetZakladRekv(const QSqlRecord& row, QStringList& lines);
// The lines joined for a memo.
QString ZakladRekvText(const QSqlRecord& row);

} // namespace kv::hierarchy
