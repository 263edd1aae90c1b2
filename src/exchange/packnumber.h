#pragma once
// The numbering of this node's outgoing packages: the number of the package being composed, the
// composing Pack row behind it, and putting a request version into that package.

#include "platform/db/database.h"

#include <QDateTime>
#include <QString>

namespace kv::exchange {

// The number of this node's package being composed (0 before it is known). Set from
// GetNewPackNumber when the data path window opens and after a package has been formed.
extern int NewPackNumber;
// NewPackNumber as the request operations read it.
int CurrentNewPackNumber();

// The number of the node's package being composed: the last Pack row of CurrentNodeId when its
// Sent is empty, else the next number, whose row is appended (1 for a node without rows).
int GetNewPackNumber(kv::db::Database& db);
// The number GetNewPackNumber answers, read only: no row is appended.
int PeekNewPackNumber(kv::db::Database& db);

// Marks the request version as carried by package NewPackNumber: its Pack_out, and its Pkcont row
// when missing. Nothing for a version that does not exist.
void AddRequestIntoNewPack(kv::db::Database& db, const QString& requestId, int updateId, const QDateTime& updateTime);

} // namespace kv::exchange
