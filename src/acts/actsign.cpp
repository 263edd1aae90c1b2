/*
 * Builds the text a signature covers, checks stored signatures against it, and puts acts with
 * their signers into a package. SignAndPackAct drives it: an unsigned act is stamped and signed, a
 * signed one is verified, then its rows join the forming lists and the chain copies its signers.
 * ActSignChain recurses between signatures, operators and nodes, and its sets of ids end the
 * loops. Messages travel outward with a %1 that a level able to name the record fills in. After a
 * false the forming has to be abandoned, since lists and tables may already hold part of an act.
 */
#include "acts/actsign.h"

#include "acts/dmActs.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "crypto/component/Cryptography.h"
#include "crypto/records/old_verify.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sign_text.h"
#include "crypto/records/sql_sign_source.h"
#include "exchange/recordcopy.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QSqlField>
#include <QSqlQuery>

namespace kv::acts {

using kv::crypto::records::SignRecord;
using kv::crypto::records::SignValue;
using namespace kv::db;

// The order is part of the signed text, so moving or dropping a name can invalidate signatures
// already stored. Sign_id and Pack_ID are absent, which is why both can be set after the text is
// built.
const QStringList& ActSignFields() {
    static const QStringList f = {"Request_id", "Created", "Okr", "School_id", "School_Name_R", "Faculty_Name", "School_Person_FIO",
                                  "School_Person_Post"};
    return f;
}

const QStringList& ReturnSignFields() {
    static const QStringList f = {"Request_id", "Anketa_id", "Pib", "Pers_doc_type", "Pers_doc_seria", "Pers_doc_num", "Dp_class",
                                  "Reason"};
    return f;
}

QByteArray ActRecordSignText(const QSqlRecord& row, const TableDef& def, char letter, const QStringList& fields) {
    SignRecord rec;
    QStringList names = fields;
    if (names.isEmpty())
        for (int i = 0; i < row.count(); ++i) names << row.fieldName(i);
    for (const QString& name : names) {
        const QVariant v = row.value(name);
        const FieldDef* f = def.field(name);
        // A column that def does not know is treated like a null value, so it adds no data to the
        // text and raises no error.
        if (v.isNull() || !f) {
            rec.push_back(SignValue::Null());
            continue;
        }
        switch (f->type) {
        case FieldType::Timestamp:
        case FieldType::Date:
            // A date without a time is signed as midnight; a value in any other form goes through
            // dateTimeFromStored first.
            if (v.typeId() == QMetaType::QDateTime) rec.push_back(SignValue::DateTime(v.toDateTime()));
            else if (v.typeId() == QMetaType::QDate) rec.push_back(SignValue::DateTime(QDateTime(v.toDate(), QTime(0, 0))));
            else rec.push_back(SignValue::DateTime(dateTimeFromStored(v)));
            break;
        case FieldType::ShortInt:
        case FieldType::LongInt: rec.push_back(SignValue::Integer(v.toLongLong())); break;
        case FieldType::Blob: rec.push_back(SignValue::Null()); break;  // no text form
        default: rec.push_back(SignValue::Bytes(kv::text::toCp1251(v.toString())));
        }
    }
    return kv::crypto::records::RecordSignText(rec, letter);
}

// The row texts are joined with no separator, so the order of rows changes the result; no rows
// give an empty text.
QByteArray ActDataSetSignText(const QList<QSqlRecord>& rows, const TableDef& def, char letter, const QStringList& fields) {
    QByteArray out;
    for (const QSqlRecord& r : rows) out += ActRecordSignText(r, def, letter, fields);
    return out;
}

bool BuildActSignText(Database& db, const QString& actId, QString& message, QByteArray& text) {
    message.clear();
    text.clear();
    QSqlQuery act = db.exec(QStringLiteral("select * from RetOrder where Request_ID=:r"), {{QStringLiteral("r"), actId}});
    if (!act.next()) {
        message = kMsgActNotInDb;
        return false;
    }
    text = ActRecordSignText(act.record(), RetOrderDef(), 'R', ActSignFields());
    // Sorting by Anketa_ID makes signing and later checking produce the same bytes. An act without
    // documents is signed by its "R" part alone.
    QSqlQuery docs = db.exec(QStringLiteral("select * from Returns where Request_ID=:r order by Anketa_ID"), {{QStringLiteral("r"), actId}});
    QList<QSqlRecord> rows;
    while (docs.next()) rows << docs.record();
    text += ActDataSetSignText(rows, ReturnsDef(), 'A', ReturnSignFields());
    return true;
}

bool IsNewSignScheme(const QString& programVersion) {
    const QString prefix = programVersion.left(2);
    QString digits;
    for (const QChar c : programVersion)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    bool ok = false;
    const qlonglong n = digits.left(18).toLongLong(&ok);
    if (!ok) return false;
    if (prefix == QLatin1String("KV")) return n >= 2000;
    if (prefix == QLatin1String("QZ")) return n >= 2002;
    return false;
}

bool VerifySignature(const QByteArray& text, const QString& signature, const QString& publicKey, const QString& programVersion) {
    if (IsNewSignScheme(programVersion)) {
        kv::crypto::TCrypto crypto;
        return crypto.VerifySign(text, publicKey, signature);
    }
    return kv::crypto::records::OldVerifyHex(text, publicKey, signature);
}

QString ActLabel(int okr, const QDateTime& created) {
    return QStringLiteral("акту ") + ActTypeText(okr) + QStringLiteral(" від ") + created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

namespace {

QString str(const QSqlRecord& r, const char* f) { return r.value(QString::fromLatin1(f)).toString(); }

// Reads just the first row and turns an empty result into nullopt. The record is a copy, so it
// remains usable after the query is gone.
std::optional<QSqlRecord> one(Database& db, const QString& sql, const Params& p) {
    QSqlQuery q = db.exec(sql, p);
    if (!q.next()) return std::nullopt;
    return q.record();
}

std::optional<QSqlRecord> signRow(Database& db, const QString& signId) {
    return one(db, QStringLiteral("select * from Sign where SIGN_ID=:s"), {{QStringLiteral("s"), signId}});
}

// The sort makes the choice repeatable: if several current rows exist for an operator, the one
// with the lowest SIGN_ID is used.
std::optional<QSqlRecord> currentAgent(Database& db, const QString& agentId) {
    return one(db, QStringLiteral("select * from AGENT where AGENT_ID=:a and HISTORY='0' order by SIGN_ID"), {{QStringLiteral("a"), agentId}});
}

} // namespace

// Sets the message only when the signature or its operator is not found, and leaves %1 in it for
// the caller. A text that cannot be rebuilt or a signature that does not match returns false with
// the message untouched, so callers supply kMsgBadSign themselves.
bool VerifyRecordSign(Database& db, const QSqlRecord& row, SignedKind kind, QString& message) {
    const QString signId = row.value(QStringLiteral("Sign_id")).toString();
    const auto sign = signRow(db, signId);
    if (!sign) {
        message = kMsgNoSign;
        return false;
    }
    const auto signer = currentAgent(db, str(*sign, "AGENT_ID"));
    if (!signer) {
        message = kMsgNoSigner;
        return false;
    }
    QByteArray text;
    kv::crypto::records::SqlSignSource source(db);
    if (kind == SignedKind::Agent) {
        if (auto rec = source.AgentRecord(str(row, "AGENT_ID"), signId)) text = kv::crypto::records::RecordSignText(*rec, 'O');
    } else if (kind == SignedKind::Node) {
        if (auto rec = source.NodeRecord(str(row, "NODE_ID"), signId)) text = kv::crypto::records::RecordSignText(*rec, 'N');
    } else {
        QString ignored;
        BuildActSignText(db, str(row, "Request_id"), ignored, text);
    }
    // Empty text means the record could not be rebuilt. For an act missing from RetOrder this is
    // the sole sign of it, as that message went to ignored.
    if (text.isEmpty()) return false;
    return VerifySignature(text, str(*sign, "SIGN_VALUE"), str(*signer, "PUBLIC_KEY"), str(*sign, "PROGRAM_VERSION"));
}

// The signature row is copied on its first visit, but its operator is followed on every call. A
// missing operator returns with no message, which is why kMsgNoSigner is filled in here.
bool ActSignChain::PackSign(const QString& signId, QString& message) {
    message.clear();
    const auto sign = signRow(db_, signId);
    if (!sign) {
        message = kMsgNoSign;
        return false;
    }
    if (signs_.insert(signId).second) kv::exchange::CopySignRec(sign_, *sign);
    if (!PackAgent(str(*sign, "AGENT_ID"), message)) {
        if (message.isEmpty()) message = kMsgNoSigner;
        return false;
    }
    return true;
}

// The id enters the set before the recursion, so an operator who signed their own record is met
// again inside PackSign and simply accepted, which ends the loop. An operator that fails stays in
// the set, so a chain must not be reused after a false.
bool ActSignChain::PackAgent(const QString& agentId, QString& message) {
    const auto agent = currentAgent(db_, agentId);
    if (!agent) return false;
    if (agents_.count(agentId)) return true;
    agents_.insert(agentId);
    kv::exchange::CopyAgentRec(agent_, *agent);
    const bool ok = VerifyRecordSign(db_, *agent, SignedKind::Agent, message) && PackSign(str(*agent, "SIGN_ID"), message) &&
                    PackNode(str(*agent, "NODE_ID"), message);
    if (ok) return true;
    if (message.isEmpty()) message = kMsgBadSign;
    // Names this operator unless a deeper level has already replaced %1; a filled message passes
    // through unchanged.
    if (message.contains(QLatin1String("%1")))
        message = message.arg(QStringLiteral("оператора ") + kv::core::PibToText(str(*agent, "PIB")));
    return false;
}

// The join means a node whose Sign row is absent is reported as not found. That message keeps its
// %1, which PackAgent then fills with the operator whose node was sought.
bool ActSignChain::PackNode(const QString& nodeId, QString& message) {
    if (nodes_.count(nodeId)) return true;
    const auto node = one(db_,
                          QStringLiteral("select n.*, s.PROGRAM_VERSION as Program_Version, s.SIGN_DATE as Sign_Date from Node n "
                                         "join Sign s on s.SIGN_ID=n.Sign_id where n.Node_Id=:n and n.History='0'"),
                          {{QStringLiteral("n"), nodeId}});
    if (!node) {
        message = kMsgNoNode;
        return false;
    }
    nodes_.insert(nodeId);
    kv::exchange::CopyNodeRec(node_, *node);
    if (PackSign(str(*node, "Sign_id"), message) && VerifyRecordSign(db_, *node, SignedKind::Node, message)) {
        if (PackAgent(str(*node, "Node_admin"), message)) return true;
        // Replaces whatever the deeper levels reported, so a failure anywhere in the main
        // operator's own chain is shown as this one message.
        message = kMsgNoNodeAdmin.arg(str(*node, "Node_Name"));
        return false;
    }
    if (message.isEmpty()) message = kMsgBadSign;
    if (message.contains(QLatin1String("%1"))) message = message.arg(QStringLiteral("вузла ") + str(*node, "Node_Name"));
    return false;
}

// Does nothing when the institution has no current row. The values are taken by position from the
// select, so its column order must stay name, person, post.
void StampSchoolHead(Database& db, int schoolId) {
    const auto school = one(db, QStringLiteral("select Rname, Dir_pib, Dir_post from School where School_id=:s and History='0'"),
                            {{QStringLiteral("s"), schoolId}});
    if (!school) return;
    const Params p{{QStringLiteral("n"), school->value(0)}, {QStringLiteral("f"), school->value(1)},
                   {QStringLiteral("p"), school->value(2)}, {QStringLiteral("s"), schoolId}};
    for (const char* table : {"RetOrderForPack", "RetOrder"})
        db.exec(QStringLiteral("update %1 set School_Name_R=:n, School_Person_FIO=:f, School_Person_Post=:p "
                               "where School_id=:s and Sign_id is null")
                    .arg(quoteId(QString::fromLatin1(table))),
                p);
}

bool SignAndPackAct(ActPackForming& f, const QString& actId, QString& message) {
    message.clear();
    Database& db = f.db;
    const Params key{{QStringLiteral("r"), actId}};
    auto act = one(db, QStringLiteral("select * from RetOrder where Request_ID=:r"), key);
    const auto work = one(db, QStringLiteral("select * from RetOrderForPack where Request_ID=:r"), key);
    if (!act || !work) {
        message = QStringLiteral(" документ не знайдено");
        return false;
    }
    if (str(*act, "Sign_id").isEmpty()) {
        Transaction t(db);
        // Runs before the text is built because the institution's name and head are signed fields.
        // It updates the institution's other unsigned acts as well.
        StampSchoolHead(db, act->value(QStringLiteral("School_id")).toInt());
        const QDateTime now = QDateTime::currentDateTime();
        // Milliseconds are cut, so 14:05:09.730 becomes 14:05:09. The signed text holds whole
        // seconds, and the stored stamp must give the same text when the signature is checked.
        const QDateTime stamp(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
        const QString signId = QString::fromStdString(kv::crypto::GenerateRandomId(12));
        Table(db, QStringLiteral("RetOrder")).update({{QStringLiteral("Created"), stamp}}, {QStringLiteral("Request_id")}, {actId});
        Table(db, QStringLiteral("RetOrderForPack")).update({{QStringLiteral("Created"), stamp}}, {QStringLiteral("Request_id")}, {actId});
        QByteArray text;
        // The text is read back from the database, so it has to follow the updates above to
        // include the new stamp and head.
        if (!BuildActSignText(db, actId, message, text) || text.isEmpty()) {
            if (message.isEmpty()) message = QStringLiteral(" невдалося створити підпис");
            return false;
        }
        const QString saved = f.saveSign ? f.saveSign(text, stamp, signId) : QString();
        // An empty id, which is also what a missing saveSign yields, raises an exception instead
        // of returning false, so the commit below is not reached.
        if (saved.isEmpty()) throw KvError(QStringLiteral(" невдалося створити підпис"));
        for (const char* table : {"RetOrder", "RetOrderForPack"})
            Table(db, QString::fromLatin1(table)).update({{QStringLiteral("Sign_id"), saved}}, {QStringLiteral("Request_id")}, {actId});
        t.commit();
        // Read again because the row loaded at the start lacks the new stamp, head and Sign_id
        // that the package must carry.
        act = one(db, QStringLiteral("select * from RetOrder where Request_ID=:r"), key);
    } else if (!VerifyRecordSign(db, *act, SignedKind::Act, message)) {
        const int okr = act->value(QStringLiteral("Okr")).isNull() ? kNoActType : act->value(QStringLiteral("Okr")).toInt();
        // Overrides any message from the check, so a missing signature or operator is also
        // reported as a bad signature of this act.
        message = kMsgBadSign.arg(ActLabel(okr, dateTimeFromStored(act->value(QStringLiteral("Created")))));
        return false;
    }
    // The package's own row carries the package; RetOrder gets it once the file is written.
    QSqlRecord packed = *act;
    packed.setValue(QStringLiteral("Pack_ID"), f.packId);
    f.packActs << packed;
    QSqlQuery docs = db.exec(QStringLiteral("select * from Returns where Request_ID=:r order by Anketa_ID"), key);
    while (docs.next()) f.packReturns << docs.record();
    // The act's rows are already in the lists by now, so a failure here leaves them there for the
    // caller to discard.
    if (!f.chain.PackSign(str(*act, "Sign_id"), message)) {
        if (message.isEmpty()) message = QStringLiteral(" невдалося створити підпис");
        // A %1 still present means no operator or node was named further in, so the act itself is
        // named.
        if (message.contains(QLatin1String("%1"))) {
            const int okr = act->value(QStringLiteral("Okr")).toInt();
            message = message.arg(ActLabel(okr, dateTimeFromStored(act->value(QStringLiteral("Created")))));
        }
        return false;
    }
    return true;
}

} // namespace kv::acts
