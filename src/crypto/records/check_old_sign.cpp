#include "crypto/records/check_old_sign.h"

#include "crypto/records/old_verify.h"

#include "core/dmudata.h"
#include "core/startup.h"
#include "platform/paradox/paradox.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "requests/requeststatus.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlField>
#include <QSqlRecord>

#include <memory>

namespace kv::crypto::records {

TfmCheckOldSign* fmCheckOldSign = nullptr;

namespace {

using kv::paradox::FieldType;
using kv::paradox::ParadoxTable;
using kv::paradox::Value;

std::optional<ParadoxTable> openTable(const QString& folder, const QString& name) {
  QString path = kv::sys::findFileNoCase(folder, name + QStringLiteral(".db"));
  if (path.isEmpty()) return std::nullopt;
  return ParadoxTable::open(QFile::encodeName(path).toStdString());
}

int fieldIndex(const ParadoxTable& t, const char* name) {
  const auto& fields = t.fields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (QString::fromStdString(fields[i].name).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

// The field's value as the old product's texts had it: alpha bytes as stored, numbers as digits.
QByteArray rawText(const Value& v) {
  if (v.isNull()) return {};
  switch (v.kind()) {
    case Value::Kind::Bytes: return QByteArray::fromStdString(v.asBytes());
    case Value::Kind::Int: return QByteArray::number(qlonglong(v.asInt()));
    case Value::Kind::Double: return QByteArray::number(v.asDouble(), 'g', 15);
    default: return {};
  }
}

QByteArray trimmedText(QByteArray t) {
  while (!t.isEmpty() && static_cast<unsigned char>(t.back()) <= ' ') t.chop(1);
  return t;
}

bool isDateField(FieldType t) { return t == FieldType::Date || t == FieldType::Timestamp || t == FieldType::Time; }

// Date and time of a field; the zero date of the original platform (30.12.1899) when empty.
QDateTime dateTimeOf(const Value& v, FieldType type) {
  if (v.isNull()) return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
  if (type == FieldType::Date) {
    const auto d = v.asDate();
    return QDateTime(QDate(d.year, d.month, d.day), QTime(0, 0));
  }
  if (type == FieldType::Time) return QDateTime(QDate(1899, 12, 30), QTime(0, 0).addMSecs(int(v.asTimeMs())));
  const int64_t ms = v.asTimestampMs();
  const auto day = kv::paradox::dateFromDays(int32_t(ms / 86'400'000));
  return QDateTime(QDate(day.year, day.month, day.day), QTime(0, 0).addMSecs(int(ms % 86'400'000)));
}

QByteArray shortDateTime(const QDateTime& dt, bool withTime) {
  return (withTime ? dt.toString(QStringLiteral("dd.MM.yy hh:mm:ss")) : dt.toString(QStringLiteral("dd.MM.yy"))).toLatin1();
}

// The first row whose `field` equals `value` (alpha compared as stored bytes), or -1.
int findRow(const ParadoxTable& t, const char* field, const QByteArray& value) {
  const int f = fieldIndex(t, field);
  if (f < 0) return -1;
  for (size_t r = 0; r < t.rowCount(); ++r)
    if (trimmedText(rawText(t.row(r)[size_t(f)])) == value) return int(r);
  return -1;
}

QSqlRecord toRecord(const ParadoxTable& t, int row) {
  QSqlRecord rec;
  const auto& fields = t.fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    QSqlField f(QString::fromStdString(fields[i].name));
    const Value& v = t.row(size_t(row))[i];
    if (v.isNull()) f.setValue(QVariant());
    else if (isDateField(fields[i].type)) f.setValue(dateTimeOf(v, fields[i].type));
    else f.setValue(kv::text::fromCp1251(trimmedText(rawText(v))));
    rec.append(f);
  }
  return rec;
}

}  // namespace

const QStringList& OldSchoolFields() {
  static const QStringList f = {"STAMP_ID", "MINISTRY_ID", "REGION_ID", "DIR_POST", "DIR_PIB", "ZNAME", "NNAME", "RNAME", "HISTORY"};
  return f;
}
const QStringList& OldRequestFields() {
  static const QStringList f = {"OKR", "SPEC", "QUAL", "CERTIFICATED", "GRADUATED", "HISTORY"};
  return f;
}
const QStringList& OldDiplomFields() {
  static const QStringList f = {"PERS_DOC", "PIB", "BIRTHDAY", "SEX", "DP_CLASS", "IPN", "HISTORY"};
  return f;
}

void AddSignText(QByteArray& text, const ParadoxTable& table, int row, const QStringList& fields,
                 const QString& programVersion) {
  const auto& values = table.row(size_t(row));
  const bool oldDates = programVersion < QLatin1String("0027");
  std::vector<int> index;
  for (const QString& name : fields) {
    const int i = fieldIndex(table, name.toLatin1().constData());
    if (i < 0) throw kv::KvError(QStringLiteral("Field '%1' not found").arg(name));
    index.push_back(i);
  }
  for (size_t k = 0; k + 1 < index.size(); ++k) {
    const Value& v = values[size_t(index[k])];
    const FieldType type = table.fields()[size_t(index[k])].type;
    if (isDateField(type)) {
      if (oldDates) {
        if (!v.isNull()) text += shortDateTime(dateTimeOf(v, type), false);
      } else {
        text += shortDateTime(dateTimeOf(v, type), true);
      }
    } else {
      text += trimmedText(rawText(v));
    }
    text += ';';
  }
  const int history = fieldIndex(table, "HISTORY");
  if (history >= 0 && trimmedText(rawText(values[size_t(history)])) == "9") text += kv::text::toCp1251(QStringLiteral("запис видалено"));
  text += "\r\n";
}

QByteArray TfmCheckOldSign::GetOldSignBuf(const QString& folder, int signRow) {
  SchoolName.clear();
  RequestCaption.clear();
  const auto sign = openTable(folder, QStringLiteral("SIGN"));
  if (!sign) return {};
  const auto& row = sign->row(size_t(signRow));
  auto field = [&](const char* name) {
    const int i = fieldIndex(*sign, name);
    return i < 0 ? Value() : row[size_t(i)];
  };
  const QString version = QString::fromLatin1(trimmedText(rawText(field("PROGRAM_VERSION"))));
  QByteArray text;
  const int updated = fieldIndex(*sign, "UPDATED");
  if (updated >= 0) text += shortDateTime(dateTimeOf(row[size_t(updated)], sign->fields()[size_t(updated)].type), true);
  text += ';';
  text += version.toLatin1();
  text += "\r\n";

  if (const auto school = openTable(folder, QStringLiteral("SCHOOL"))) {
    const int r = findRow(*school, "ID", trimmedText(rawText(field("SCHOOL_ID"))));
    if (r >= 0) {
      AddSignText(text, *school, r, OldSchoolFields(), version);
      const int n = fieldIndex(*school, "NNAME");
      if (n >= 0) SchoolName = kv::text::fromCp1251(trimmedText(rawText(school->row(size_t(r))[size_t(n)])));
    }
  }
  if (const auto request = openTable(folder, QStringLiteral("REQUEST"))) {
    const int r = findRow(*request, "ID", trimmedText(rawText(field("REQUEST_ID"))));
    if (r >= 0) {
      AddSignText(text, *request, r, OldRequestFields(), version);
      try {
        RequestCaption = kv::requests::GetRequestCaption(toRecord(*request, r), false);
      } catch (const std::exception&) {
        RequestCaption.clear();
      }
    }
  }
  if (const auto diplom = openTable(folder, QStringLiteral("DIPLOM"))) {
    const QByteArray id = trimmedText(rawText(field("ID")));
    const int signId = fieldIndex(*diplom, "SIGN_ID");
    const int obj = fieldIndex(*diplom, "OBJ");
    std::vector<int> rows;
    for (size_t r = 0; signId >= 0 && r < diplom->rowCount(); ++r)
      if (trimmedText(rawText(diplom->row(r)[size_t(signId)])) == id) rows.push_back(int(r));
    if (obj >= 0)
      std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const Value &va = diplom->row(size_t(a))[size_t(obj)], &vb = diplom->row(size_t(b))[size_t(obj)];
        if (va.kind() == Value::Kind::Int && vb.kind() == Value::Kind::Int) return va.asInt() < vb.asInt();
        return rawText(va) < rawText(vb);
      });
    for (int r : rows) AddSignText(text, *diplom, r, OldDiplomFields(), version);
  }
  return text;
}

bool TfmCheckOldSign::CheckOldSign(const QString& folder, QWidget* parent) {
  // The signature table must open: its failure reaches the user as an error. The signers' table is
  // needed by the row loop, where any error ends the check with false.
  std::optional<ParadoxTable> sign = openTable(folder, QStringLiteral("SIGN"));
  if (!sign)
    throw kv::KvError(QStringLiteral("Таблицю SIGN.DB не знайдено в папці ") + QDir::toNativeSeparators(folder));
  std::optional<ParadoxTable> agent;
  bool agentOpened = true;
  try {
    agent = openTable(folder, QStringLiteral("AGENT"));
  } catch (const std::exception&) {
    agentOpened = false;
  }
  if (!agent) agentOpened = false;
  bool result = true;

  // A package from this source received before: Pack row with its backup id and number 18.
  try {
    const int backup = fieldIndex(*sign, "BACKUP_ID");
    if (sign->rowCount() > 0 && backup >= 0 && kv::core::dmData) {
      const QString source = kv::text::fromCp1251(trimmedText(rawText(sign->row(0)[size_t(backup)])));
      if (kv::core::dmData->QueryHasRows(QStringLiteral("select 1 from Pack where Node_out=:Source and Pack_num=18"),
                                         {{QStringLiteral("Source"), source}}) &&
          !kv::sys::askYesNo(parent, QStringLiteral("Увага! Даний пакет вже прийнято. Переприйняти його?"),
                             kv::sys::MsgKind::Information))
        return false;
    }
  } catch (const std::exception& e) {
    kv::sys::showError(parent, QString::fromUtf8(e.what()));
  }

  try {
    const int schoolId = fieldIndex(*sign, "SCHOOL_ID"), requestId = fieldIndex(*sign, "REQUEST_ID");
    const int agentId = fieldIndex(*sign, "AGENT_ID"), value = fieldIndex(*sign, "SIGN_VALUE");
    for (size_t r = 0; r < sign->rowCount() && result; ++r) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      const auto& row = sign->row(r);
      const bool hasSchool = schoolId >= 0 && !trimmedText(rawText(row[size_t(schoolId)])).isEmpty();
      const bool hasRequest = requestId >= 0 && !trimmedText(rawText(row[size_t(requestId)])).isEmpty();
      if (!hasSchool && !hasRequest) {
        QApplication::restoreOverrideCursor();
        continue;
      }
      const QByteArray text = GetOldSignBuf(folder, int(r));
      if (!agentOpened) throw kv::KvError(QStringLiteral("Таблицю AGENT.DB не відкрито"));
      bool valid = false;
      if (agent && agentId >= 0 && value >= 0) {
        const int a = findRow(*agent, "ID", trimmedText(rawText(row[size_t(agentId)])));
        const int key = fieldIndex(*agent, "PUBLIC_KEY");
        if (a >= 0 && key >= 0) {
          const QString publicKey = QString::fromLatin1(trimmedText(rawText(agent->row(size_t(a))[size_t(key)])));
          const QString signature = QString::fromLatin1(trimmedText(rawText(row[size_t(value)])));
          valid = OldVerifyHex(text, publicKey, signature);
        }
      }
      QApplication::restoreOverrideCursor();
      if (!valid) {
        const QString subject = !RequestCaption.isEmpty()
                                    ? QStringLiteral("заявки \"") + RequestCaption + '"'
                                    : QStringLiteral("навчального закладу \"") + SchoolName + '"';
        result = kv::sys::askYesNo(parent, QStringLiteral("Підпис ") + subject + QStringLiteral(" не відповідає дійсності. Продовжувати імпорт?"),
                                   kv::sys::MsgKind::Error);
      }
      QCoreApplication::processEvents();
    }
  } catch (const std::exception&) {
    QApplication::restoreOverrideCursor();
    result = false;
  }
  return result;
}

void RegisterCheckOldSign() {
  kv::core::startupHooks().longLivedWindows.push_back({QStringLiteral("TfmCheckOldSign"), [] {
                                                         if (!fmCheckOldSign) fmCheckOldSign = new TfmCheckOldSign;
                                                         return QString();
                                                       }});
  kv::core::startupHooks().shutdown.push_back([] {
    delete fmCheckOldSign;
    fmCheckOldSign = nullptr;
  });
}

}  // namespace kv::crypto::records
