#include "crypto/records/block_checks.h"

#include "core/checkfields.h"
#include "core/dmudata.h"
#include "core/util.h"
#include "platform/text/qt_text.h"

namespace kv::crypto::records {
namespace {

QString Text(const QSqlRecord& r, const char* field) {
  const QVariant v = r.value(QString::fromLatin1(field));
  if (v.isNull() || !v.isValid()) return {};
  if (v.typeId() == QMetaType::QDate) return text::dateText(v.toDate());
  if (v.typeId() == QMetaType::QDateTime) return text::dateText(v.toDateTime().date());
  return v.toString();
}

QDate DateOf(const QSqlRecord& r, const char* field) {
  const QVariant v = r.value(QString::fromLatin1(field));
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  return v.toDate();
}

bool FirstIn(const QString& value, const char* allowed) {
  return !value.isEmpty() && value.at(0).unicode() < 128 && std::strchr(allowed, char(value.at(0).unicode()));
}

QString Refusal(const char* field, const QString& value, const QString& message) {
  return QString::fromLatin1(field) + QLatin1Char('=') + value + message;
}

QDate LowerBound(const QDate& today) { return today.addYears(core::DateYearsBack); }
QDate UpperBound(const QDate& today) { return today.addYears(core::DateYearsAhead); }

}  // namespace

QString RequestValueRefusal(const QSqlRecord& r, const QDate& today) {
  const QString oper = Text(r, "Oper");
  if (!FirstIn(oper, "012")) return Refusal("Oper", oper, QStringLiteral(". Поле 'Oper' має бути в диапазоні 0..2"));
  const QDate cert = DateOf(r, "Certificated"), termin = DateOf(r, "Termin");
  if (cert.isValid() && cert < LowerBound(today))
    return Refusal("Certificated", Text(r, "Certificated"), QStringLiteral(". Значення поля 'Дата видачи' не вірне"));
  if (termin.isValid() && termin > UpperBound(today))
    return Refusal("Termin", Text(r, "Termin"), QStringLiteral(". Значення поля 'Дійсний до' не вірне"));
  if (cert.isValid() && termin.isValid() && cert > termin)
    return QStringLiteral("'Дата видачи' не може бути більше 'Дійсний до'");
  const QString forma = Text(r, "Forma");
  if (!forma.isEmpty() && !FirstIn(forma, "012"))
    return Refusal("Forma", forma, QStringLiteral(". Поле 'Forma' має бути в диапазоні 0..2"));
  return {};
}

QString AnketaValueRefusal(const QSqlRecord& a, int okr, const QDate& today) {
  const QString oper = Text(a, "Oper");
  if (!FirstIn(oper, "012")) return Refusal("Oper", oper, QStringLiteral(". Поле 'Oper' має бути в диапазоні 0..2"));
  const QString sex = Text(a, "Sex");
  if (!FirstIn(sex, "01")) return Refusal("Sex", sex, QStringLiteral(". Поле 'Стать' має бути в диапазоні 0..1"));
  const QDate birth = DateOf(a, "Birthday");
  if (birth.isValid() && (birth < LowerBound(today) || birth > UpperBound(today)))
    return Refusal("BirthDay", Text(a, "Birthday"), QStringLiteral(". Поле 'Дата народження' містить невірне значення"));
  const QString dp = Text(a, "Dp_class");
  const bool benefits = okr == 11 || okr == 12;
  const QStringList allowed = okr == 2 ? QStringList{"0", "1", "2"} : benefits ? QStringList{"3", "4"} : QStringList{"0", "1"};
  if (!allowed.contains(dp))
    return Refusal("Dp_Class", dp,
                   benefits ? QStringLiteral(". Поле 'Пільги' містить невірне значення")
                            : QStringLiteral(". Поле 'Відзнака' містить невірне значення"));
  const QString docType = Text(a, "Pers_doc_type");
  if (!FirstIn(docType, "012"))
    return Refusal("Pers_Doc_Type", docType, QStringLiteral(". Поле 'Тип документа' має бути в диапазоні 0..2"));
  const QString ipn = Text(a, "Ipn");
  if (!ipn.isEmpty()) {
    bool digits = ipn.size() == 10;
    for (QChar c : ipn) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) return Refusal("IPN", ipn, QStringLiteral(". Поле 'Ідентифікаційний код' містить невірне значення"));
  }
  const QString payment = Text(a, "Payment");
  if (!FirstIn(payment, "01"))
    return Refusal("Payment", payment, QStringLiteral(". Поле 'Фінінсування' має бути в диапазоні 0, 1"));
  return {};
}

TBlockRows ReadBlock(const TRequestKey& key) {
  auto& dm = *core::dmData;
  const QVariantList k = {key.RequestId, key.UpdateId, key.UpdateTime};
  TBlockRows rows(key);
  rows.Anketas = dm.tblAnketa.range(k);
  rows.Request = dm.tblRequest.locate({"Request_id", "Update_id", "Update_time"}, k);
  return rows;
}

TBlockCheck CheckBlock(const TRequestKey& key, bool skipCancelled, const std::function<void()>& onAnketa) {
  return CheckBlock(ReadBlock(key), skipCancelled, onAnketa);
}

TBlockCheck CheckBlock(const TBlockRows& rows, bool skipCancelled, const std::function<void()>& onAnketa) {
  TBlockCheck c;
  auto& dm = *core::dmData;
  const QList<QSqlRecord>& anketas = rows.Anketas;
  c.AnketaCount = int(anketas.size());
  if (rows.Key.UpdateId == 0 && anketas.isEmpty()) {
    c.outcome = TBlockCheck::Stop;
    c.Text = kMsgNoAnketas;
    return c;
  }
  const auto& request = rows.Request;
  if (!request) {
    c.outcome = TBlockCheck::Stop;
    c.Text = kMsgRequestMissing;
    return c;
  }
  c.Request = *request;
  if (!core::CheckRequestFields(*request, c.Text, dm.tblAnketa.def(), anketas)) {
    c.outcome = TBlockCheck::RequiredFields;
    return c;
  }
  const QDate today = QDate::currentDate();
  c.Text = RequestValueRefusal(*request, today);
  if (!c.Text.isEmpty()) {
    c.outcome = TBlockCheck::RequestValue;
    return c;
  }
  const int okr = request->value(QStringLiteral("Okr")).toInt();
  for (const QSqlRecord& a : anketas) {
    if (onAnketa) onAnketa();
    if (skipCancelled && a.value(QStringLiteral("Oper")).toString() == QLatin1String("2")) continue;
    c.Text = AnketaValueRefusal(a, okr, today);
    if (!c.Text.isEmpty()) {
      c.outcome = TBlockCheck::AnketaValue;
      c.Pib = a.value(QStringLiteral("Pib")).toString();
      return c;
    }
  }
  return c;
}

}  // namespace kv::crypto::records
