#include "core/checkfields.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/db/table.h"
#include "platform/text/qt_text.h"

#include <QHash>

namespace kv::core {
namespace {

const QStringList kRequestCommon = {"request_id", "update_id", "update_time", "school_id", "Oper", "Okr", "Certificated"};
const QStringList kAnketaCommon = {"request_id", "update_id",     "update_time",    "anketa_id",   "oper",    "pib",
                                   "sex",        "birthday",      "pers_doc_type",  "pers_doc_seria", "pers_doc_num"};

QString Lookup(const QList<std::pair<QString, QString>>& table, const QString& name) {
  for (const auto& [field, caption] : table)
    if (field.compare(name, Qt::CaseInsensitive) == 0) return caption;
  return {};
}

bool IsNull(const QSqlRecord& r, int at) {
  const QVariant v = r.value(at);
  return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString Text(const QSqlRecord& r, const QString& field) {
  const int at = r.indexOf(field);
  return at < 0 || IsNull(r, at) ? QString() : r.value(at).toString();
}

QString DateOf(const QVariant& v) {
  if (v.typeId() == QMetaType::QDateTime) return text::dateText(v.toDateTime().date());
  if (v.typeId() == QMetaType::QDate) return text::dateText(v.toDate());
  return v.toString();
}

// Only the request row's own columns: a missing one fails; the first failing name ends the check.
bool CheckRequestRow(const QSqlRecord& request, QString& message) {
  message = QStringLiteral("Невідомий документ");
  if (request.indexOf(QStringLiteral("Okr")) < 0) return false;
  const QStringList fields = RequestRequiredFields(Text(request, QStringLiteral("Okr")));
  if (fields.isEmpty()) return false;
  for (const QString& f : fields) {
    const int at = request.indexOf(f);
    if (at < 0) {
      message = QStringLiteral("Відсутнє поле \"%1\"").arg(RequestFieldCaption(f));
      return false;
    }
    if (IsNull(request, at)) {
      message = QStringLiteral("Відсутні дані в полі \"%1\"").arg(RequestFieldCaption(f));
      return false;
    }
  }
  return true;
}

bool CheckAnketaRows(const QSqlRecord& request, QString& message, const kv::db::TableDef& def,
                     const std::function<QList<QSqlRecord>()>& rows) {
  message = QStringLiteral("Невідомий документ");
  const QString okr = Text(request, QStringLiteral("Okr"));
  bool okNumber = false;
  const int okrValue = okr.toInt(&okNumber);
  const QStringList fields = AnketaRequiredFields(okr);
  if (!okNumber || okrValue < 1 || fields.isEmpty()) return false;
  for (const QString& f : fields)
    if (!def.field(f)) {
      message = QStringLiteral("Відсутнє поле \"%1\"").arg(AnketaFieldCaption(f)) + QStringLiteral(" анкети");
      return false;
    }
  for (const QSqlRecord& row : rows()) {
    if (Text(row, QStringLiteral("Oper")) == QLatin1String("2")) continue;
    for (const QString& f : fields)
      if (IsNull(row, row.indexOf(f))) {
        message = QStringLiteral("Відсутні дані в полі \"%1\"").arg(AnketaFieldCaption(f)) + QChar(13) +
                  QStringLiteral(" анкети ") + PibToText(Text(row, QStringLiteral("Pib")));
        return false;
      }
  }
  return true;
}

}  // namespace

QStringList RequestRequiredFields(const QString& okr) {
  static const QHash<QString, QStringList> extra = {
      {"1", {}}, {"2", {}}, {"3", {"qual_name"}}, {"4", {"qual_name"}}, {"5", {"qual_name", "spec_id", "Spec_Name"}},
      {"6", {"Spec_Name"}}, {"7", {"qual_name", "spec_id", "Spec_Name"}}, {"8", {"qual_name", "spec_id", "Spec_Name"}},
      {"11", {"Forma", "Termin"}}, {"12", {"Forma", "Termin"}}, {"13", {"qual_name"}}, {"14", {"qual_name"}}};
  const auto it = extra.find(okr.trimmed());
  return it == extra.end() ? QStringList() : kRequestCommon + *it;
}

QStringList AnketaRequiredFields(const QString& okr) {
  static const QHash<QString, QStringList> extra = {
      {"1", {"dp_class"}},  {"2", {"dp_class"}},  {"3", {"dp_class"}}, {"4", {"dp_class"}}, {"5", {"dp_class"}},
      {"6", {"dp_class"}},  {"7", {"dp_class"}},  {"8", {"dp_class"}}, {"11", {"dp_class"}}, {"12", {}},
      {"13", {"dp_class"}}, {"14", {"dp_class"}}};
  const auto it = extra.find(okr.trimmed());
  return it == extra.end() ? QStringList() : kAnketaCommon + *it;
}

QString RequestFieldCaption(const QString& field) {
  static const QList<std::pair<QString, QString>> t = {
      {"request_id", "RequestId"},          {"update_id", "UpdateId"},       {"update_time", "UpdateTime"},
      {"school_id", "Навчальний заклад"},   {"Oper", "Код операції"},        {"Okr", "ІД документа"},
      {"Certificated", "Дата навчання"},    {"qual_name", "Кваліфікація"},   {"spec_id", "ІД спеціальності"},
      {"Forma", "Форма навчання"},          {"Termin", "Термін"},            {"Spec_Name", "Спеціальність"}};
  return Lookup(t, field);
}

QString AnketaFieldCaption(const QString& field) {
  static const QList<std::pair<QString, QString>> t = {
      {"Request_id", "RequestId"},         {"Update_id", "UpdateId"},           {"Update_time", "UpdateTime"},
      {"Anketa_id", "AnketaId"},           {"Oper", "Код опперації"},           {"Pib", "Прізвище"},
      {"Sex", "Стать"},                    {"Birthday", "Дата народження"},     {"Pers_doc_type", "Тип документа"},
      {"Pers_doc_seria", "Серія документа"}, {"Pers_doc_num", "Номер документа"}, {"Dp_Class", "Відзнака"}};
  return Lookup(t, field);
}

namespace {
bool CheckRequestFields(const QSqlRecord& request, QString& message, const kv::db::TableDef& anketaDef,
                        const std::function<QList<QSqlRecord>()>& anketas) {
  bool ok = CheckRequestRow(request, message);
  if (ok) ok = CheckAnketaRows(request, message, anketaDef, anketas);
  if (ok) return true;
  message += QChar(13) + QStringLiteral(" заявки ") + CheckFieldsRequestCaption(request);
  return false;
}
}  // namespace

bool CheckRequestFields(const QSqlRecord& request, QString& message, kv::db::Table* anketa) {
  kv::db::Table& table = anketa ? *anketa : dmData->tblAnketa;
  return CheckRequestFields(request, message, table.def(), [&] {
    return table.range({request.value(QStringLiteral("Request_id")), request.value(QStringLiteral("Update_id")),
                        request.value(QStringLiteral("Update_time"))});
  });
}

bool CheckRequestFields(const QSqlRecord& request, QString& message, const kv::db::TableDef& anketaDef,
                        const QList<QSqlRecord>& anketas) {
  return CheckRequestFields(request, message, anketaDef, [&] { return anketas; });
}

namespace {
std::function<QString(const QSqlRecord&)>& captionProvider() {
    static std::function<QString(const QSqlRecord&)> provider;
    return provider;
}
QString columnsCaption(const QSqlRecord& r);
}  // namespace

void SetRequestCaptionProvider(std::function<QString(const QSqlRecord&)> provider) { captionProvider() = std::move(provider); }

QString CheckFieldsRequestCaption(const QSqlRecord& r) {
    if (captionProvider()) return captionProvider()(r);
    return columnsCaption(r);
}

namespace {
QString columnsCaption(const QSqlRecord& r) {
  auto has = [&](const char* f) { return r.indexOf(QString::fromLatin1(f)) >= 0 && !Text(r, QString::fromLatin1(f)).isEmpty(); };
  auto val = [&](const char* f) { return r.value(QString::fromLatin1(f)); };
  QString c;
  if (has("certificated")) c = DateOf(val("certificated")) + QStringLiteral("; ");
  c += OkrShortName(Text(r, QStringLiteral("okr")));
  if (has("Termin")) c += QStringLiteral("; дійсний до ") + DateOf(val("Termin"));
  if (has("Group_name")) c += QStringLiteral("; група ") + Text(r, QStringLiteral("Group_name"));
  if (r.indexOf(QStringLiteral("Spec_name")) >= 0 ? has("Spec_name") : has("Spec"))
    c += QStringLiteral("; спец. ") + Text(r, r.indexOf(QStringLiteral("Spec_name")) >= 0 ? QStringLiteral("Spec_name") : QStringLiteral("Spec"));
  else if (has("Spec_id"))
    c += QStringLiteral("; спец. ") + SpecialityName(Text(r, QStringLiteral("Spec_id")));
  if (r.indexOf(QStringLiteral("Qual_name")) >= 0 ? has("Qual_name") : has("Qual"))
    c += QStringLiteral("; квал. ") + Text(r, r.indexOf(QStringLiteral("Qual_name")) >= 0 ? QStringLiteral("Qual_name") : QStringLiteral("Qual"));
  if (has("Forma")) c += QStringLiteral("; ") + FormaText(Text(r, QStringLiteral("Forma")), true);
  const QString print = Text(r, QStringLiteral("Print_type"));
  if (print == QLatin1String("1")) c += QStringLiteral("; Передрук");
  if (print == QLatin1String("2")) c += QStringLiteral("; Дубл_кат");
  return c;
}
}  // namespace

}  // namespace kv::core
