/*
 * Follows a signature to its operator, the operator to the signature of its own row and to its
 * node, and the node to its signature, main operator and parent, through three functions that call
 * one another. A row goes into its package table before its links are followed, so the HasFirst
 * and HasKey tests stop the walk when it comes round to that row again. A failure ends the walk at
 * all levels; rows copied by then stay in the tables.
 */
#include "exchange/trustchain.h"

#include "core/util.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/sql_sign_source.h"
#include "exchange/recordcopy.h"
#include "platform/system/messages.h"

#include <QSqlRecord>

namespace kv::exchange {

namespace {

QList<QSqlRecord> rows(kv::db::Database& db, const QString& sql, const QString& id) {
    QList<QSqlRecord> out;
    QSqlQuery q = db.exec(sql, {{QStringLiteral("id"), id}});
    while (q.next()) out << q.record();
    return out;
}

QString str(const QSqlRecord& r, const char* field) { return r.value(QString::fromLatin1(field)).toString(); }

void error(const QString& text) { kv::sys::showError(nullptr, text); }

// A box of the node chain: the progress window steps aside for it.
void nodeError(ChainTables& t, const QString& text) {
    // The hook may be empty, and calling an empty std::function throws std::bad_function_call.
    if (t.progressShown) t.progressShown(false);
    error(text);
    if (t.progressShown) t.progressShown(true);
}

} // namespace

bool CopySignChain(ChainTables& t, const QString& signId) {
    const auto found = rows(t.db, QStringLiteral("select * from Sign where SIGN_ID=:id"), signId);
    // No row, or more than one, stops the chain here without a box; the agent or node function
    // that called shows the message with the name.
    if (found.size() != 1) return false;
    // Copied before the operator is followed: when the row of operator A is signed with this same
    // signature S, the walk S, A, S ends at the HasKey test.
    CopySignRec(t.sign, found.first());
    return CopyAgentChain(t, str(found.first(), "AGENT_ID"));
}

bool CopyAgentChain(ChainTables& t, const QString& agentId) {
    if (t.agent.HasFirst(agentId)) return true;
    // An operator can have several rows with HISTORY '0', each with its own signature; the loop
    // copies and checks them one by one.
    const auto found = rows(t.db, QStringLiteral("select * from AGENT where AGENT_ID=:id and HISTORY='0' order by AGENT_ID, SIGN_ID"),
                            agentId);
    if (found.isEmpty()) return false;
    kv::crypto::records::SqlSignSource source(t.db);
    for (const QSqlRecord& row : found) {
        CopyAgentRec(t.agent, row);
        const QString signId = str(row, "SIGN_ID");
        const QString name = kv::core::PibToText(str(row, "PIB"));
        if (!t.sign.HasKey({signId}) && !CopySignChain(t, signId)) {
            error(QStringLiteral("Не знайдено підпис оператора ") + name);
            return false;
        }
        if (!kv::crypto::records::CheckAgentSign(agentId, signId, str(row, "PIB"), source, true)) return false;
        if (!CopyNodeChain(t, str(row, "NODE_ID"))) {
            error(QStringLiteral("Не знайдено вузол оператора ") + name + '!');
            return false;
        }
    }
    return true;
}

bool CopyNodeChain(ChainTables& t, const QString& nodeId) {
    if (t.node.HasFirst(nodeId)) return true;
    // The inner join drops a node row whose signature is missing from Sign, so an empty result
    // means no node or no signature.
    const auto found = rows(t.db,
                            QStringLiteral("select n.*, s.PROGRAM_VERSION from Node n join Sign s on s.SIGN_ID=n.Sign_id "
                                           "where n.Node_Id=:id and n.History='0' order by n.Node_Id, n.Sign_id"),
                            nodeId);
    // The name would come from the empty result: the box names no node.
    if (found.isEmpty()) {
        error(QStringLiteral("Не знайдено підпис вузла !"));
        return false;
    }
    kv::crypto::records::SqlSignSource source(t.db);
    for (const QSqlRecord& row : found) {
        // Written before its main operator is followed, whose NODE_ID may lead back to this node;
        // HasFirst then ends the loop.
        CopyNodeRec(t.node, row);
        const QString signId = str(row, "Sign_id");
        const QString name = str(row, "Node_Name");
        if (!t.sign.HasKey({signId}) && !CopySignChain(t, signId)) {
            nodeError(t, QStringLiteral("Не знайдено підпис вузла ") + name + '!');
            return false;
        }
        if (!kv::crypto::records::CheckNodeSign(nodeId, signId, name, source)) {
            error(QStringLiteral("Підпис вузла \"") + name + QStringLiteral("\" не відповідає дійсності"));
            return false;
        }
        if (!CopyAgentChain(t, str(row, "Node_admin"))) {
            nodeError(t, QStringLiteral("Не знайдено запис про головного оператора вузла ") + name + '!');
            return false;
        }
        const QString parent = str(row, "ParentNode");
        // An empty ParentNode marks the root, where the climb ends.
        if (!parent.isEmpty() && !CopyNodeChain(t, parent)) {
            nodeError(t, QStringLiteral("Не знайдено запис про батьківський вузол вузла ") + name + '!');
            return false;
        }
    }
    return true;
}

} // namespace kv::exchange
