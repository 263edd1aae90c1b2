#pragma once
// The requisite lines of a node row and of an operator row, as the nodes window, the package
// import window and every other description memo shows them. They read a positioned row of any
// table of the kind: the main Node and Agent tables or a received package's pNode and pAgent.

#include "platform/db/table.h"

#include <QSqlRecord>
#include <QStringList>

namespace kv::hierarchy {

// Replaces `lines` with the node's lines: its name always, then e-mail, phones, address, web page
// when not empty, and the region, district and ministry names when their codes are found.
void GetNodeRekv(QStringList& lines, const QSqlRecord& node);

// Replaces `lines` with the operator's lines; the signer is looked up by the row's sign_id in
// `signs` and by that row's Agent_id in `agents` (its first row).
void GetAgentRekv(QStringList& lines, const QSqlRecord& agent, const kv::db::Table& agents, const kv::db::Table& signs);

} // namespace kv::hierarchy
