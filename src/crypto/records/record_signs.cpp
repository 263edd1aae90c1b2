#include "crypto/records/record_signs.h"

#include "crypto/Rnd32.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/db/table.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/system/versioninfo.h"

namespace kv::crypto::records {

void TableSignSink::AppendSign(const TSignRow& row) {
  table_.insert({{"SIGN_ID", row.SignId},
                 {"AGENT_ID", row.AgentId},
                 {"SIGN_DATE", row.SignDate},
                 {"SIGN_VALUE", row.SignValue},
                 {"PROGRAM_VERSION", row.ProgramVersion}});
}

QByteArray RequestSignText(const SignRecord& request, const std::vector<SignRecord>& anketas) {
  // Room for the photos and the rest of every row at once: the text of a block is large.
  qsizetype size = 64 * qsizetype(anketas.size() + 1) * qsizetype(request.size());
  for (const SignRecord& a : anketas)
    for (const SignValue& v : a)
      if (const auto* b = std::get_if<QByteArray>(&v.v)) size += b->size();
  QByteArray text;
  text.reserve(size);
  AppendRecordSignText(text, request, kLetterRequest);
  for (const SignRecord& a : anketas) AppendRecordSignText(text, a, kLetterAnketa);
  return text;
}

void GetRequestSignText(SignSource& source, const TRequestKey& key, QByteArray& text) {
  const auto request = source.RequestRecord(key);
  if (!request) {
    sys::showError(nullptr, kMsgRequestNotInDb);
    return;
  }
  text = RequestSignText(*request, source.AnketaRecords(key));
}

void AgentSignText(SignSource& source, const QString& agentId, const QString& signId, QByteArray& text) {
  const auto row = source.AgentRecord(agentId, signId);
  if (!row) {
    sys::showError(nullptr, kMsgAgentNotInDb);
    return;
  }
  text = RecordSignText(*row, kLetterAgent);
}

void NodeSignText(SignSource& source, const QString& nodeId, const QString& signId, QByteArray& text) {
  const auto row = source.NodeRecord(nodeId, signId);
  if (!row) {
    sys::showError(nullptr, kMsgNodeNotInDb);
    return;
  }
  text = RecordSignText(*row, kLetterNode);
}

QString SaveSign(TfmMakeSign& dialog, SignRowSink& signTable, const QByteArray& text, const QDateTime& signDate,
                 const QString& versionTag, const QString& signId) {
  TCrypto& crypto = *dialog.russMain;
  QString signature;
  // A row is stored only for a signature that the operator's own public key accepts: a wrong or
  // missing secret key must not leave a signature that no node can verify.
  // The text is hashed once: the check verifies the new signature against the digest just signed.
  const std::string digest = TCrypto::TextDigest(text);
  if (!crypto.MakeSignOfDigest(digest, crypto.SecretKey(), signature) ||
      !crypto.VerifySignOfDigest(digest, crypto.PublicKey(), signature))
    throw KvError(kMsgSignFailed);
  TSignRow row;
  row.SignId = signId.isEmpty() ? QString::fromStdString(GenerateRandomId(12)) : signId;
  row.AgentId = dialog.SignAgentId;
  row.SignDate = signDate.isValid() ? signDate : QDateTime::currentDateTime();
  row.SignValue = signature;
  row.ProgramVersion = versionTag.isEmpty() ? sys::ProgramVersionTag() : versionTag;
  row.ProgramVersion.truncate(6);
  signTable.AppendSign(row);
  return row.SignId;
}

QString SignAgent(TfmMakeSign& dialog, SignSource& source, const QString& agentId, const QString& signId,
                  SignRowSink& signTable) {
  QByteArray text;
  AgentSignText(source, agentId, signId, text);
  if (text.isEmpty()) return {};
  return SaveSign(dialog, signTable, text, {}, {}, {});
}

QString SignNode(TfmMakeSign& dialog, SignSource& source, const QString& nodeId, const QString& signId,
                 SignRowSink& signTable) {
  QByteArray text;
  NodeSignText(source, nodeId, signId, text);
  if (text.isEmpty()) return {};
  return SaveSign(dialog, signTable, text, {}, {}, {});
}

}  // namespace kv::crypto::records
