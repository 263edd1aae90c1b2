#pragma once
// The versions of Node and Agent rows. A row whose sign id is "Null" is unsigned and is edited in
// place; a signed row is never edited: a copy with the sign id "Null" is appended and edited, and
// the source gets History "1" once the edit is accepted. At a receiving node the current version
// of a node or an operator is the unsigned one when there is one, else the one signed last.

#include "platform/db/database.h"

#include <QString>

namespace kv::hierarchy {

inline const QString kUnsignedSignId = QStringLiteral("Null");

// The kinds of versioned rows: the table, its key field and its sign field.
struct VersionedTable {
    QString table, keyField, signField;
    QString signTable = QStringLiteral("Sign");  // where the signature dates are ("pSign" in a package)
};
const VersionedTable& NodeVersions();   // Node, Node_Id, Sign_id
const VersionedTable& AgentVersions();  // Agent, AGENT_ID, SIGN_ID

// Appends a copy of the row (key, signId), every field taken by value, with the sign id "Null"
// and the source's History. False when the source row is not there.
bool AppendUnsignedVersion(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId);

// Recomputes History of every version of `key` after versions were received: when none of them
// is signed (joined with Sign by sign id) nothing changes; else every signed one gets "1", then
// the unsigned version gets "0" when there is one, else the one with the latest SIGN_DATE.
void SetLastAgentNode(kv::db::Database& db, const VersionedTable& t, const QString& key);

// The sign id of the current version by the receiving node's rule; empty when there is no row.
QString CurrentVersionSignId(kv::db::Database& db, const VersionedTable& t, const QString& key);

// Whether the version (key, signId) is there; sets its History.
bool HasVersion(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId);
void SetVersionHistory(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& signId, const QString& history);

} // namespace kv::hierarchy
