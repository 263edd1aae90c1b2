#pragma once
// What the nodes and operators window and the operator dialog change in the database: node and
// operator versions, signing them in place, deleting an operator, making an operator the node's
// main one. Each operation is one transaction; identifiers reach SQL as bound parameters.

#include "platform/db/table.h"

#include <QString>

#include <functional>
#include <vector>

namespace kv::core { class TdmData; }
namespace kv::crypto { class TfmMakeSign; }

namespace kv::hierarchy {

inline const QString kMsgAgentHasSigned = QStringLiteral("Даного оператора неможливо вилучити, оскільки він підписував дані");

// The key of a node tree item: Node_Id (12 characters), Node_status (1), Sign_id.
QString NodeItemKey(const QString& nodeId, const QString& status, const QString& signId);
struct NodeKeyParts {
    QString nodeId, status, signId;
};
NodeKeyParts SplitNodeItemKey(const QString& key);
// AGENT_ID (12 characters) and SIGN_ID of an operator item's key.
std::pair<QString, QString> SplitOperatorItemKey(const QString& key);

// The current nodes under a parent (the roots for an empty parent), by name.
struct ChildNode {
    QString nodeId, signId, name, status;
};
std::vector<ChildNode> ChildNodes(kv::db::Database& db, const QString& parentId);

// How the signing dialog is asked for an operator: Execute (a kept password may answer) or shown
// always. Tests answer it through the hook.
enum class SignPrompt { Execute, Shown };
using SignerPromptHook = std::function<bool(kv::crypto::TfmMakeSign&, SignPrompt)>;
void SetSignerPromptHook(SignerPromptHook hook);
bool PromptSigner(kv::crypto::TfmMakeSign& signer, SignPrompt how);

// The sign id of the version of the node row to change: the row itself when unsigned, else a new
// unsigned copy appended. Empty when the row is not there. Use inside a transaction.
QString NewNodeVersion(kv::db::Database& db, const QString& nodeId, const QString& signId);
// The edited node fields written to the version NewNodeVersion gives; a signed source gets
// History "1". Returns the sign id of the written row; empty when the source row is gone.
QString SaveNodeEdit(kv::core::TdmData& dm, const QString& nodeId, const QString& signId, const kv::db::FieldValues& values);

// Signs the row in place with the signing dialog's operator and keys: the Sign row and the new
// id together. Returns the new id; empty when the row is not there (nothing written).
QString SignAgentInPlace(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId, const QString& signId);
QString SignNodeInPlace(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& nodeId, const QString& signId);

// Deletes this version of the operator; KvError(kMsgAgentHasSigned) when he signed anything.
void DeleteOperator(kv::core::TdmData& dm, const QString& agentId, const QString& signId);

// The operator (signing dialog's keys, his own) signs himself and the previous main operator's
// current row, the own node gets a new current version naming him Node_admin signed by him, and
// NodeAdmin follows. One transaction. Returns his new SIGN_ID; empty when his row is not there.
QString MakeMainOperator(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId, const QString& signId);

// The own node gets Node_admin = agentId and is signed by the signing dialog's operator: in place
// when unsigned, else as a new version (the old one gets History "1"). Use inside a transaction.
void SetNodeAdmin(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId);

} // namespace kv::hierarchy
