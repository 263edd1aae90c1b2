#pragma once
// The chain of trust behind a signature, copied from the node's main tables into a package's
// pSign, pNode and pAgent: the Sign row, its operator, the operator's node, the node's main
// operator and every parent node up to the root, each verified on the way. The package tables
// double as the record of what is done, which ends the recursion.

#include "exchange/ptablefile.h"
#include "platform/db/database.h"

#include <functional>

namespace kv::exchange {

struct ChainTables {
    kv::db::Database& db;  // the node's own database: the main tables Sign, AGENT and Node
    PTableFile& sign;
    PTableFile& node;
    PTableFile& agent;
    // Hides (false) and shows again (true) the progress window around some of the boxes.
    std::function<void(bool shown)> progressShown;
};

// True when the chain was copied and every signature in it verified; false after a failure whose
// boxes have been shown.
bool CopySignChain(ChainTables& t, const QString& signId);
bool CopyAgentChain(ChainTables& t, const QString& agentId);
bool CopyNodeChain(ChainTables& t, const QString& nodeId);

} // namespace kv::exchange
