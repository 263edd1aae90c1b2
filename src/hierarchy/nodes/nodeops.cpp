/*
 * Changes Node and Agent rows as versions and signs them, always addressing a row by its key
 * together with its sign id. The signing functions meet in signInPlace, which writes the signature
 * and then moves the row to the new sign id. That helper, NewNodeVersion and SetNodeAdmin open no
 * transaction of their own, so that MakeMainOperator can join several signings under one commit.
 * An empty returned id means the row was not found or not signed, and the functions that own a
 * transaction then leave without committing.
 */
#include "hierarchy/nodes/nodeops.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/nodes/nodeversions.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"

#include <QSqlQuery>

namespace kv::hierarchy {

using kv::db::Params;

// The id is padded or cut to exactly 12 characters and an empty status becomes one space, because
// SplitNodeItemKey cuts by position. "N1", "0" and "Null" give "N1", ten spaces, then "0Null".
QString NodeItemKey(const QString& nodeId, const QString& status, const QString& signId) {
    return nodeId.leftJustified(12, ' ', true) + status.left(1).leftJustified(1, ' ') + signId;
}

NodeKeyParts SplitNodeItemKey(const QString& key) {
    return {key.left(12).trimmed(), key.mid(12, 1), key.mid(13)};
}

std::pair<QString, QString> SplitOperatorItemKey(const QString& key) { return {key.left(12), key.mid(12)}; }

std::vector<ChildNode> ChildNodes(kv::db::Database& db, const QString& parentId) {
    const QString sql = QStringLiteral("select Node_Id, Sign_id, Node_Name, Node_status from Node where History='0' and ParentNode ") +
                        (parentId.isEmpty() ? QStringLiteral("is null") : QStringLiteral("= :parent")) +
                        QStringLiteral(" order by Node_Name collate CP1251");
    Params params;
    // The parameter is bound only when the text contains :parent; the query for the roots has no
    // placeholder.
    if (!parentId.isEmpty()) params.append({QStringLiteral("parent"), parentId});
    QSqlQuery q = db.exec(sql, params);
    std::vector<ChildNode> out;
    while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

namespace {
// A function-local static is built on first use, so the hook can be set before other static
// objects are ready.
SignerPromptHook& promptHook() {
    static SignerPromptHook hook;
    return hook;
}

void setSignId(kv::db::Database& db, const VersionedTable& t, const QString& key, const QString& from, const QString& to) {
    // The old sign id in the condition keeps the other versions of the same key untouched.
    db.exec(QStringLiteral("update \"%1\" set \"%3\"=:to where \"%2\"=:k and \"%3\"=:s").arg(t.table, t.keyField, t.signField),
            {{QStringLiteral("to"), to}, {QStringLiteral("k"), key}, {QStringLiteral("s"), from}});
}

// The sign id of the key's first row with History "0"; empty when there is none.
QString currentSignId(kv::db::Database& db, const VersionedTable& t, const QString& key) {
    // Should several rows carry History "0", the lowest sign id is taken, which keeps the choice
    // repeatable.
    QSqlQuery q = db.exec(QStringLiteral("select \"%3\" from \"%1\" where \"%2\"=:k and History='0' order by \"%3\" limit 1")
                              .arg(t.table, t.keyField, t.signField),
                          {{QStringLiteral("k"), key}});
    return q.next() ? q.value(0).toString() : QString();
}

// Signs in place within the caller's transaction; empty when the row is not there.
QString signInPlace(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const VersionedTable& t, const QString& key,
                    const QString& signId) {
    if (!HasVersion(dm.dbKVELOR, t, key, signId)) return {};
    kv::crypto::records::SqlSignSource source(dm.dbKVELOR);
    kv::crypto::records::TableSignSink sink(dm.tblSign);
    // The kind is told by the address of the descriptor, so callers must pass the reference from
    // NodeVersions() or AgentVersions(). A copy of the node descriptor would be signed as an
    // operator.
    const QString newId = &t == &NodeVersions() ? kv::crypto::records::SignNode(signer, source, key, signId, sink)
                                                : kv::crypto::records::SignAgent(signer, source, key, signId, sink);
    if (newId.isEmpty()) return {};
    // Signing stored its result under the new id, but the row still carries the old one; without
    // this update the row would not point to its signature.
    setSignId(dm.dbKVELOR, t, key, signId, newId);
    return newId;
}

QString signCommitted(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const VersionedTable& t, const QString& key,
                      const QString& signId) {
    kv::db::Transaction tx(dm.dbKVELOR);
    const QString id = signInPlace(dm, signer, t, key, signId);
    if (id.isEmpty()) return {};
    tx.commit();
    return id;
}
} // namespace

void SetSignerPromptHook(SignerPromptHook hook) { promptHook() = std::move(hook); }

bool PromptSigner(kv::crypto::TfmMakeSign& signer, SignPrompt how) {
    // The hook's answer is used as it is; the comparison with Accepted applies to both dialog
    // calls. A caller who wants limits must set them again before the next call, as they are reset
    // whatever the answer.
    const bool ok = promptHook() ? promptHook()(signer, how)
                                 : (how == SignPrompt::Execute ? signer.Execute() : signer.exec()) == QDialog::Accepted;
    // The limits hold for one showing.
    signer.PresetAgent.reset();
    signer.AgentGroups = 3;
    return ok;
}

QString NewNodeVersion(kv::db::Database& db, const QString& nodeId, const QString& signId) {
    // An unsigned row is its own target, so only its presence is checked and nothing is written.
    if (signId == kUnsignedSignId) return HasVersion(db, NodeVersions(), nodeId, signId) ? signId : QString();
    return AppendUnsignedVersion(db, NodeVersions(), nodeId, signId) ? kUnsignedSignId : QString();
}

QString SaveNodeEdit(kv::core::TdmData& dm, const QString& nodeId, const QString& signId, const kv::db::FieldValues& values) {
    kv::db::Transaction tx(dm.dbKVELOR);
    const QString target = NewNodeVersion(dm.dbKVELOR, nodeId, signId);
    if (target.isEmpty()) return {};
    dm.tblNode.update(values, {QStringLiteral("Node_Id"), QStringLiteral("Sign_id")}, {nodeId, target});
    // This must follow the copying in NewNodeVersion, since the copy takes over the source's
    // History. Editing signed "S1" with History "0" leaves "Null" with "0" and "S1" with "1"; in
    // the reverse order both would end with "1".
    if (signId != kUnsignedSignId) SetVersionHistory(dm.dbKVELOR, NodeVersions(), nodeId, signId, QStringLiteral("1"));
    tx.commit();
    return target;
}

QString SignAgentInPlace(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId, const QString& signId) {
    return signCommitted(dm, signer, AgentVersions(), agentId, signId);
}

QString SignNodeInPlace(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& nodeId, const QString& signId) {
    return signCommitted(dm, signer, NodeVersions(), nodeId, signId);
}

void DeleteOperator(kv::core::TdmData& dm, const QString& agentId, const QString& signId) {
    kv::db::Transaction tx(dm.dbKVELOR);
    // The search goes by AGENT_ID alone, so a signature made under any version of the operator
    // blocks the deletion of this one. Only the row matching both keys is removed below.
    if (dm.dbKVELOR.exec(QStringLiteral("select 1 from Sign where AGENT_ID=:a limit 1"), {{QStringLiteral("a"), agentId}}).next())
        throw KvError(kMsgAgentHasSigned);
    dm.tblAgent.remove({QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID")}, {agentId, signId});
    tx.commit();
}

// For a signed current row "S1" the steps are: append the copy "Null", give "S1" History "1",
// write the admin and History "0" to "Null", then sign it, which replaces "Null" with the new id.
// The fields must be written before signing so that the signature is made over the final row. With
// no current row it returns without an error.
void SetNodeAdmin(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId) {
    auto& db = dm.dbKVELOR;
    const QString nodeId = kv::core::CurrentNodeId;
    const QString current = currentSignId(db, NodeVersions(), nodeId);
    if (current.isEmpty()) return;
    const QString target = NewNodeVersion(db, nodeId, current);
    if (target.isEmpty()) return;
    if (target != current) SetVersionHistory(db, NodeVersions(), nodeId, current, QStringLiteral("1"));
    dm.tblNode.update({{QStringLiteral("Node_admin"), agentId}, {QStringLiteral("History"), QStringLiteral("0")}},
                      {QStringLiteral("Node_Id"), QStringLiteral("Sign_id")}, {nodeId, target});
    if (signInPlace(dm, signer, NodeVersions(), nodeId, target).isEmpty())
        throw KvError(kv::crypto::records::kMsgNodeNotInDb);
}

QString MakeMainOperator(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, const QString& agentId, const QString& signId) {
    auto& db = dm.dbKVELOR;
    kv::db::Transaction tx(db);
    // His own row comes first: when it is missing, the function returns before the previous
    // operator or the node is touched.
    const QString newId = signInPlace(dm, signer, AgentVersions(), agentId, signId);
    if (newId.isEmpty()) return {};
    const QString previous = kv::core::NodeAdmin;
    // When he already is the main operator his row has just been signed above, so a second signing
    // is skipped.
    if (!previous.isEmpty() && previous != agentId) {
        const QString prevSign = currentSignId(db, AgentVersions(), previous);
        if (!prevSign.isEmpty() && signInPlace(dm, signer, AgentVersions(), previous, prevSign).isEmpty())
            throw KvError(kv::crypto::records::kMsgAgentNotInDb);
    }
    SetNodeAdmin(dm, signer, agentId);
    tx.commit();
    // The value in memory changes only after the commit, so an exception on the way leaves it
    // agreeing with the database.
    kv::core::NodeAdmin = agentId;
    return newId;
}

} // namespace kv::hierarchy
