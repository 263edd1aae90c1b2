#pragma once
// Verifying signed records: the text is rebuilt from the stored rows, the signature row and the
// signer's operator row are found, and the signature is checked with the scheme the length of the
// signer's PUBLIC_KEY selects: exactly 256 hex digits the current one, at most 128 the old 512-bit
// one, any other length fails. Nothing is written by a check.

#include "crypto/records/sign_source.h"

#include <QByteArray>
#include <QString>

namespace kv::crypto::records {

// The scheme choice by key length, on a text and the stored hex texts.
bool VerifyWithSignerKey(const QByteArray& text, const QString& publicKey, const QString& signature);

// A request row as the checks need it: its key, its Sign_id and its caption for the messages.
struct TSignedRequest {
  TRequestKey Key;
  QString SignId;
  QString Caption;  // GetRequestCaption without the operation mark
};

// `texts`: where the request version's rows are; `signs`: where the signature rows and the
// operators are (the same source, as a rule). The signer is the first of the operator's rows with
// HISTORY "0"; with none, the last row when its HISTORY is empty; a last row of any other HISTORY
// refuses with R2 whatever `showMessages` says.
bool CheckRequestSign(const TSignedRequest& request, SignSource& texts, SignSource& signs, bool showMessages);

// The operator row (AGENT_ID, SIGN_ID, PIB for the messages); the signer is the last operator row
// of the signature's AGENT_ID in primary-key order, among the current ones in the main database.
bool CheckAgentSign(const QString& agentId, const QString& signId, const QString& pib, SignSource& source,
                    bool showMessages);
// The node row; its look-up messages are always shown, a failed verification shows none.
bool CheckNodeSign(const QString& nodeId, const QString& signId, const QString& nodeName, SignSource& source);

inline QString MsgNoAgentSign(const QString& pib) { return QStringLiteral("Не знайдено підпис для оператора ") + pib; }
inline QString MsgNoAgentSigner(const QString& pib) {
  return QStringLiteral("Не знайдено оператора, що підписав оператора \"") + pib + QStringLiteral("\"!");
}
inline QString MsgAgentSignInvalid(const QString& pib) {
  return QStringLiteral("Підпис оператора \"") + pib + QStringLiteral("\" не відповідає дійсності");
}
inline QString MsgNoNodeSign(const QString& name) { return QStringLiteral("Не знайдено підпис для вузла ") + name; }
inline QString MsgNoNodeSigner(const QString& name) {
  return QStringLiteral("Не знайдено оператора, що підписав вузол \"") + name + QStringLiteral("\"!");
}
inline QString MsgNoRequestSign(const QString& caption) {
  return QStringLiteral("Неможливо знайти підпис для заявки \"") + caption + QStringLiteral("\"");
}
inline QString MsgNoRequestSigner(const QString& caption) {
  return QStringLiteral("Неможливо знайти запис про оператора, що підписав заявку \"") + caption + QStringLiteral("\"");
}

}  // namespace kv::crypto::records
