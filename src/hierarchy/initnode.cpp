/*
 * Holds the rules for node names and typed numbers, and the step that stores the first operator
 * and node. FinishFirstStart works on copies of the rows it is given, runs the inserts, signatures
 * and sign id updates in one transaction, and hands the results to the caller's rows and the
 * global NodeAdmin only after the commit. The two field helpers let it read and change rows by
 * field name in any letter case.
 */
#include "hierarchy/initnode.h"

#include "core/dmudata.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/recordcopy.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

namespace kv::hierarchy {

QString FacultyNodeName(const QString& faculty, const QString& institution) {
    const QString lower = kv::text::lowerCp1251(faculty);
    const bool named = lower.startsWith(QStringLiteral("факультет")) || lower.startsWith(QStringLiteral("ф-т"));
    return (named ? QString() : QStringLiteral("Ф-т ")) + faculty + QStringLiteral(", ") + institution;
}

QString WithDatePart(const QString& name, const QDateTime& when) {
    // The suffix takes 22 characters, so a name of up to 178 keeps it whole. A longer name costs
    // the end of the date: at 190 characters only the first 10 of the suffix remain.
    return (name + QStringLiteral(" (") + when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + ')').left(200);
}

QString DigitsOnly(const QString& typed, int& removed) {
    QString out;
    // Comparing with '0' to '9' also drops digits of other scripts, which QChar::isDigit would
    // accept. "12-34 5" gives "12345" and a removed count of 2.
    for (QChar c : typed)
        if (c >= '0' && c <= '9') out += c;
    removed = int(typed.size() - out.size());
    return out;
}

QVariant FieldValue(const kv::db::FieldValues& row, const QString& name) {
    for (const auto& [f, v] : row)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

void SetFieldValue(kv::db::FieldValues& row, const QString& name, const QVariant& value) {
    for (auto& [f, v] : row)
        if (f.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    row.append({name, value});
}

void FinishFirstStart(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, kv::db::FieldValues& node,
                      kv::db::FieldValues& agent, const std::optional<QSqlRecord>& institution) {
    using namespace kv::crypto::records;
    const QString agentId = FieldValue(agent, QStringLiteral("AGENT_ID")).toString();
    const QString nodeId = FieldValue(node, QStringLiteral("Node_Id")).toString();
    if (agentId.isEmpty() || nodeId.isEmpty()) throw KvError(kMsgAgentNotInDb);
    kv::db::FieldValues agentRow = agent, nodeRow = node;
    SetFieldValue(nodeRow, QStringLiteral("Node_admin"), agentId);
    SetFieldValue(agentRow, QStringLiteral("SIGN_ID"), QStringLiteral("Null"));
    SetFieldValue(nodeRow, QStringLiteral("Sign_id"), QStringLiteral("Null"));
    const QString previousSigner = signer.SignAgentId;
    signer.SignAgentId = agentId;
    try {
        auto& db = dm.dbKVELOR;
        kv::db::Transaction tx(db);
        SqlSignSource source(db);
        TableSignSink signs(dm.tblSign);
        // The row goes in with the text "Null" as its sign id. Signing is given that text with the
        // AGENT_ID, and the update below uses the same pair to put the real sign id in its place.
        // The node row follows the same steps.
        dm.tblAgent.insert(agentRow);
        const QString agentSign = SignAgent(signer, source, agentId, QStringLiteral("Null"), signs);
        if (agentSign.isEmpty()) throw KvError(kMsgAgentNotInDb);
        dm.tblAgent.update({{QStringLiteral("SIGN_ID"), agentSign}}, {QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID")},
                           {agentId, QStringLiteral("Null")});
        dm.tblNode.insert(nodeRow);
        const QString nodeSign = SignNode(signer, source, nodeId, QStringLiteral("Null"), signs);
        if (nodeSign.isEmpty()) throw KvError(kMsgNodeNotInDb);
        dm.tblNode.update({{QStringLiteral("Sign_id"), nodeSign}}, {QStringLiteral("Node_Id"), QStringLiteral("Sign_id")},
                          {nodeId, QStringLiteral("Null")});
        if (institution) {
            kv::exchange::MainTableDest school(db, QStringLiteral("School"));
            const QVariant id = institution->value(QStringLiteral("School_id"));
            // A version already in School with the same id and date is not copied again, but the
            // versions are re-marked either way.
            if (!school.HasKey({id, institution->value(QStringLiteral("School_date"))}))
                kv::exchange::CopySchoolRec(school, *institution);
            kv::core::MarkLastVersionActual(id.toString(), dm.tblSchool);
        }
        tx.commit();
        SetFieldValue(agentRow, QStringLiteral("SIGN_ID"), agentSign);
        SetFieldValue(nodeRow, QStringLiteral("Sign_id"), nodeSign);
    } catch (...) {
        // The transaction covers the database only, so the signing dialog's operator has to be put
        // back by hand before the error goes on to the caller.
        signer.SignAgentId = previousSigner;
        throw;
    }
    agent = agentRow;
    node = nodeRow;
    kv::core::NodeAdmin = agentId;
}

} // namespace kv::hierarchy
