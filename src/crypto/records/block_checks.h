#pragma once
// The checks a change block passes before it is signed, in their order: a first block holds a
// questionnaire, the version exists, the required fields (uCheckFields), the values of the request
// row, the values of every questionnaire row. The first failing check decides.

#include "crypto/records/sign_source.h"

#include <QDate>
#include <QList>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <optional>

namespace kv::crypto::records {

inline const QString kMsgNoAnketas = QStringLiteral("Дана заявка не містить анкет, тому її підписання неможливе");
inline const QString kMsgRequestMissing = QStringLiteral("Заявку не знайдено");
inline const QString kMsgRequiredFields = QStringLiteral("Незаповнені усі необхідні реквізити!");

struct TBlockCheck {
  enum Outcome { Passed, Stop, RequiredFields, RequestValue, AnketaValue };
  Outcome outcome = Passed;
  QString Text;        // the information message, the required-field text or the refusal text
  QString Pib;         // the refused questionnaire's Pib as stored
  QSqlRecord Request;  // R, when it was found
  int AnketaCount = 0;
};

// The rows of one change block as the main tables hold them, read once for its checks, its stamp
// and its signed text: the request row (none when the version does not exist) and the
// questionnaire rows in Anketa_id order.
struct TBlockRows {
  // Built only from a key, so a braced key given to an overload never reads as block rows.
  explicit TBlockRows(TRequestKey key) : Key(std::move(key)) {}
  TRequestKey Key;
  std::optional<QSqlRecord> Request;
  QList<QSqlRecord> Anketas;
};
TBlockRows ReadBlock(const TRequestKey& key);

// `skipCancelled`: questionnaires with Oper "2" are not value-checked (signing one request).
// `onAnketa` is called once per questionnaire row examined (the batches' lower gauge).
TBlockCheck CheckBlock(const TRequestKey& key, bool skipCancelled, const std::function<void()>& onAnketa = {});
TBlockCheck CheckBlock(const TBlockRows& rows, bool skipCancelled, const std::function<void()>& onAnketa = {});

// The value checks alone; empty when the row passes. `today` fixes the date window.
QString RequestValueRefusal(const QSqlRecord& request, const QDate& today);
QString AnketaValueRefusal(const QSqlRecord& anketa, int okr, const QDate& today);

}  // namespace kv::crypto::records
