#pragma once
// Signing acts while an acts package is formed: the signed text of an act and its documents, the
// choice of signature scheme by the signature's version tag, the check of a stored signature, and
// the chain of signers (the signature, its operator, the operator's node and that node's main
// operator with their own signatures) copied once each into the package's pSign, pAgent, pNode.

#include "exchange/ptablefile.h"
#include "platform/db/database.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <set>

namespace kv::crypto { class TfmMakeSign; }

namespace kv::acts {

inline const QString kMsgActNotInDb = QStringLiteral("Заявку не знайдено у базі даних");
inline const QString kMsgNoSign = QStringLiteral("Відсутній підпис %1");
inline const QString kMsgNoSigner = QStringLiteral("Не знайдено оператора, що підписав %1");
inline const QString kMsgNoNode = QStringLiteral("Не знайдено вузол %1");
inline const QString kMsgBadSign = QStringLiteral("Недостовірний підпис %1");
inline const QString kMsgNoNodeAdmin = QStringLiteral("Не знайдено запис про головного оператора вузла %1");

// The fields of the act's and the document's texts, in order.
const QStringList& ActSignFields();     // R
const QStringList& ReturnSignFields();  // A

// The letter and the row's non-null values of `fields` (all of the row when empty), typed by
// `def`: dates as "dd.mm.yyyy hh:nn:ss", numbers in decimal, texts as their cp1251 bytes.
QByteArray ActRecordSignText(const QSqlRecord& row, const kv::db::TableDef& def, char letter, const QStringList& fields = {});
QByteArray ActDataSetSignText(const QList<QSqlRecord>& rows, const kv::db::TableDef& def, char letter,
                              const QStringList& fields = {});
// The act's text from the database: "R" and the act, then "A" and each document by Anketa_id.
// False with kMsgActNotInDb when the act is not there.
bool BuildActSignText(kv::db::Database& db, const QString& actId, QString& message, QByteArray& text);

// "KV" with a number of at least 2000 or "QZ" with at least 2002 (the tag's digits, in order).
bool IsNewSignScheme(const QString& programVersion);
bool VerifySignature(const QByteArray& text, const QString& signature, const QString& publicKey, const QString& programVersion);

// The label of an act in messages: "акту повернення від dd.mm.yyyy hh:nn:ss".
QString ActLabel(int okr, const QDateTime& created);

enum class SignedKind { Agent = 0, Node = 1, Act = 2 };
// The stored signature of an operator row (AGENT_ID, SIGN_ID), a node row (NODE_ID, SIGN_ID) or an
// act (Request_id, Sign_id) checked against the text rebuilt from the database.
bool VerifyRecordSign(kv::db::Database& db, const QSqlRecord& row, SignedKind kind, QString& message);

// The package tables the chain goes into, and what is in them.
class ActSignChain {
public:
    ActSignChain(kv::db::Database& db, kv::exchange::PTableFile& sign, kv::exchange::PTableFile& agent,
                 kv::exchange::PTableFile& node)
        : db_(db), sign_(sign), agent_(agent), node_(node) {}
    bool PackSign(const QString& signId, QString& message);
    bool PackAgent(const QString& agentId, QString& message);
    bool PackNode(const QString& nodeId, QString& message);

private:
    kv::db::Database& db_;
    kv::exchange::PTableFile &sign_, &agent_, &node_;
    std::set<QString> signs_, agents_, nodes_;
};

// Writes the institution's name and head into every act of the institution that is not signed
// yet, in the work table and in RetOrder; signed acts are never changed.
void StampSchoolHead(kv::db::Database& db, int schoolId);

// One act put into the package being formed.
struct ActPackForming {
    kv::db::Database& db;
    kv::crypto::TfmMakeSign& signer;
    QString packId;
    ActSignChain& chain;
    // The package's RetOrder and Returns rows, written at the end.
    QList<QSqlRecord>& packActs;
    QList<QSqlRecord>& packReturns;
    // Signs the text and stores the Sign row; returns its id (SaveSign unless a test replaces it).
    std::function<QString(const QByteArray& text, const QDateTime& date, const QString& signId)> saveSign;
};
// Signs the act when it is unsigned (stamp and Sign row in one transaction), checks it when it
// is signed, and adds it, its documents and its signers to the package. False with a message.
bool SignAndPackAct(ActPackForming& f, const QString& actId, QString& message);

} // namespace kv::acts
