#pragma once
// Signing records: the signed texts of request versions, operators and nodes read from a
// SignSource, and the signature row that SaveSign appends. The key pair and the operator are the
// signing dialog's (the operator chosen last); callers make sure of them first, as a rule through
// TfmMakeSign::Execute.

#include "crypto/records/sign_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kv::db { class Table; }

namespace kv::crypto {
class TfmMakeSign;
}

namespace kv::crypto::records {

inline const QString kMsgRequestNotInDb = QStringLiteral("Заявку не знайдено у базі даних!");
inline const QString kMsgAgentNotInDb = QStringLiteral("Оператора не знайдено у базі даних!");
inline const QString kMsgNodeNotInDb = QStringLiteral("Вузол не знайдено у базі даних!");
inline const QString kMsgSignFailed = QStringLiteral("Не вдалося підписати дані: підпис не перевіряється відкритим ключем оператора");

// Where SaveSign appends: the main Sign table, or a package's pSign.
class SignRowSink {
 public:
  virtual ~SignRowSink() = default;
  virtual void AppendSign(const TSignRow& row) = 0;
};

class TableSignSink : public SignRowSink {
 public:
  explicit TableSignSink(kv::db::Table& table) : table_(table) {}
  void AppendSign(const TSignRow& row) override;

 private:
  kv::db::Table& table_;
};

// The text of a request version from its R record and its A records.
QByteArray RequestSignText(const SignRecord& request, const std::vector<SignRecord>& anketas);
// The text of the request version: its R part, then the A parts of the block's questionnaires.
// When the version does not exist: "Заявку не знайдено у базі даних!" and `text` stays as it was.
void GetRequestSignText(SignSource& source, const TRequestKey& key, QByteArray& text);
// The O (N) text of the operator (node) row with that key; when the row does not exist the error
// message and `text` stays.
void AgentSignText(SignSource& source, const QString& agentId, const QString& signId, QByteArray& text);
void NodeSignText(SignSource& source, const QString& nodeId, const QString& signId, QByteArray& text);

// Signs the text with the dialog's secret key and appends the signature row: the caller's sign id
// (a new 12-character one when empty), the dialog's SignAgentId, the caller's date (now when
// invalid), the signature, the caller's version tag (this program's when empty). The signature is
// first checked with the public key of the loaded key pair: when signing failed or that check
// fails, KvError and nothing is stored. Returns the SIGN_ID.
QString SaveSign(TfmMakeSign& dialog, SignRowSink& signTable, const QByteArray& text, const QDateTime& signDate,
                 const QString& versionTag, const QString& signId);

// Signs the operator row (node row) named by its key into the signature table with a new id, the
// current time and this program's version. Returns the new SIGN_ID; empty when the row was not
// found (its message was shown, nothing stored).
QString SignAgent(TfmMakeSign& dialog, SignSource& source, const QString& agentId, const QString& signId,
                  SignRowSink& signTable);
QString SignNode(TfmMakeSign& dialog, SignSource& source, const QString& nodeId, const QString& signId,
                 SignRowSink& signTable);

}  // namespace kv::crypto::records
