#pragma once
// Reading SQL texts without running them: the named parameters a text uses and where its
// ORDER BY clause begins. Quoted strings and identifiers are skipped, so a constant that
// happens to hold ":x" or "order by" never counts.

#include <QString>
#include <QStringList>

namespace kv::db {

// The names of the ":Name" placeholders of `sql` in order of first use, without the colon.
QStringList placeholderNames(const QString& sql);
// The offset of the first ORDER BY keyword pair outside quotes, or -1.
qsizetype findOrderBy(const QString& sql);

} // namespace kv::db
