#include "crypto/records/package_sign_source.h"

#include "platform/paradox/file_lookup.h"
#include "platform/paradox/paradox_error.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QFile>

namespace kv::crypto::records {

using kv::paradox::ParadoxTable;
using kv::paradox::Row;
using kv::paradox::Value;

namespace {

// Field positions of a table by name, without regard to case; -1 for a missing column.
std::vector<int> Positions(const ParadoxTable& t, const QStringList& names, int count) {
  std::vector<int> pos;
  for (int i = 0; i < count; ++i) {
    int at = -1;
    for (size_t f = 0; f < t.fields().size(); ++f)
      if (QString::fromLatin1(t.fields()[f].name.c_str()).compare(names[i], Qt::CaseInsensitive) == 0) {
        at = int(f);
        break;
      }
    pos.push_back(at);
  }
  return pos;
}

int Column(const ParadoxTable& t, const char* name) {
  return Positions(t, {QString::fromLatin1(name)}, 1)[0];
}

QDate DateOf(const kv::paradox::Date& d) { return QDate(d.year, d.month, d.day); }

SignValue ValueOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return SignValue::Null();
    case Value::Kind::Int: return SignValue::Integer(v.asInt());
    case Value::Kind::Date: return SignValue::Date(DateOf(v.asDate()));
    case Value::Kind::Timestamp: {
      const int64_t ms = v.asTimestampMs();
      return SignValue::DateTime(QDateTime(DateOf(v.asDate()), QTime::fromMSecsSinceStartOfDay(
                                                                   int(((ms % kv::paradox::kMsPerDay) + kv::paradox::kMsPerDay) %
                                                                       kv::paradox::kMsPerDay))));
    }
    case Value::Kind::Bytes: {
      const std::string& b = v.asBytes();
      return b.empty() ? SignValue::Null() : SignValue::Bytes(QByteArray(b.data(), qsizetype(b.size())));
    }
    default:
      throw KvError(QStringLiteral("Поле пакету має тип, якого немає у підписаних записах"));
  }
}

SignRecord RecordOf(const Row& row, const std::vector<int>& pos) {
  SignRecord r;
  r.reserve(pos.size());
  for (int p : pos) r.push_back(p < 0 || size_t(p) >= row.size() ? SignValue::Null() : ValueOf(row[size_t(p)]));
  return r;
}

QString Text(const Row& row, int col) {
  if (col < 0 || size_t(col) >= row.size() || row[size_t(col)].kind() != Value::Kind::Bytes) return {};
  const std::string& b = row[size_t(col)].asBytes();
  return text::fromCp1251(QByteArray(b.data(), qsizetype(b.size())));
}

bool TextIs(const Row& row, int col, const QString& value) {
  return Text(row, col) == value;
}

int64_t TimestampMs(const QDateTime& t) {
  const QDate d = t.date();
  return int64_t(kv::paradox::daysFromDate({d.year(), d.month(), d.day()})) * kv::paradox::kMsPerDay +
         t.time().msecsSinceStartOfDay();
}

bool ValueIs(const Row& row, int col, int64_t i) {
  return col >= 0 && size_t(col) < row.size() && row[size_t(col)].kind() == Value::Kind::Int && row[size_t(col)].asInt() == i;
}
bool TimeIs(const Row& row, int col, const QDateTime& t) {
  return col >= 0 && size_t(col) < row.size() && row[size_t(col)].kind() == Value::Kind::Timestamp &&
         row[size_t(col)].asTimestampMs() == TimestampMs(t);
}

}  // namespace

PackageSignSource::PackageSignSource(QString folder, QString prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)) {}
PackageSignSource::~PackageSignSource() = default;

const ParadoxTable& PackageSignSource::table(const char* name) {
  auto& slot = tables_[name];
  if (!slot) {
    const QString file = prefix_ + QString::fromLatin1(name) + QStringLiteral(".DB");
    const auto path = kv::paradox::findFileNoCase(QFile::encodeName(folder_).toStdString(), file.toStdString());
    if (!path) throw KvError(QStringLiteral("У пакеті немає таблиці \"%1\"").arg(file));
    try {
      slot = std::make_unique<ParadoxTable>(ParadoxTable::open(*path, 1251));
    } catch (const kv::paradox::ParadoxError& e) {
      throw KvError(QStringLiteral("Таблицю \"%1\" пакету пошкоджено: %2").arg(file, QString::fromUtf8(e.what())));
    }
  }
  return *slot;
}

std::optional<SignRecord> PackageSignSource::RequestRecord(const TRequestKey& key) {
  const ParadoxTable& t = table("Request");
  const int cId = Column(t, "Request_id"), cUpd = Column(t, "Update_id"), cTime = Column(t, "Update_time");
  for (const Row& row : t)
    if (TextIs(row, cId, key.RequestId) && ValueIs(row, cUpd, key.UpdateId) && TimeIs(row, cTime, key.UpdateTime))
      return RecordOf(row, Positions(t, RequestSignFields(), int(RequestSignFields().size())));
  return std::nullopt;
}

std::vector<SignRecord> PackageSignSource::AnketaRecords(const TRequestKey& key) {
  const ParadoxTable& t = table("Anketa");
  const bool withHostel = Column(t, "HostelNumber") >= 0;
  const auto pos = Positions(t, AnketaSignFields(), withHostel ? int(AnketaSignFields().size()) : kAnketaFieldsWithoutHostel);
  const int cId = Column(t, "Request_id"), cUpd = Column(t, "Update_id"), cTime = Column(t, "Update_time"),
            cAnketa = Column(t, "Anketa_id"), cOper = Column(t, "Oper");
  std::vector<std::pair<QByteArray, SignRecord>> rows;
  for (const Row& row : t) {
    if (!(TextIs(row, cId, key.RequestId) && ValueIs(row, cUpd, key.UpdateId) && TimeIs(row, cTime, key.UpdateTime)))
      continue;
    if (!withHostel && TextIs(row, cOper, QStringLiteral("2"))) continue;
    const SignValue id = cAnketa < 0 ? SignValue::Null() : ValueOf(row[size_t(cAnketa)]);
    const auto* idBytes = std::get_if<QByteArray>(&id.v);
    rows.emplace_back(idBytes ? *idBytes : QByteArray(), RecordOf(row, pos));
  }
  // Anketa_id order, as the query orders them; equal ids keep the file's order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SignRecord> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.second));
  return out;
}

std::optional<SignRecord> PackageSignSource::AgentRecord(const QString& agentId, const QString& signId) {
  const ParadoxTable& t = table("Agent");
  const int cId = Column(t, "AGENT_ID"), cSign = Column(t, "SIGN_ID");
  for (const Row& row : t)
    if (TextIs(row, cId, agentId) && TextIs(row, cSign, signId))
      return RecordOf(row, Positions(t, AgentSignFields(), int(AgentSignFields().size())));
  return std::nullopt;
}

std::optional<SignRecord> PackageSignSource::NodeRecord(const QString& nodeId, const QString& signId) {
  const ParadoxTable& t = table("Node");
  const int cId = Column(t, "Node_Id"), cSign = Column(t, "Sign_id");
  for (const Row& row : t)
    if (TextIs(row, cId, nodeId) && TextIs(row, cSign, signId))
      return RecordOf(row, Positions(t, NodeSignFields(), int(NodeSignFields().size())));
  return std::nullopt;
}

std::optional<TSignRow> PackageSignSource::SignRow(const QString& signId) {
  const ParadoxTable& t = table("Sign");
  const int cId = Column(t, "SIGN_ID"), cAgent = Column(t, "AGENT_ID"), cDate = Column(t, "SIGN_DATE"),
            cValue = Column(t, "SIGN_VALUE"), cVersion = Column(t, "PROGRAM_VERSION");
  for (const Row& row : t) {
    if (!TextIs(row, cId, signId)) continue;
    TSignRow s{Text(row, cId), Text(row, cAgent), {}, Text(row, cValue), Text(row, cVersion)};
    if (cDate >= 0 && size_t(cDate) < row.size()) {
      const SignValue date = ValueOf(row[size_t(cDate)]);
      if (const auto* d = std::get_if<QDateTime>(&date.v)) s.SignDate = *d;
    }
    return s;
  }
  return std::nullopt;
}

std::vector<TSignerRow> PackageSignSource::AgentRows(const QString& agentId, bool currentOnly) {
  const ParadoxTable& t = table("Agent");
  const int cId = Column(t, "AGENT_ID"), cSign = Column(t, "SIGN_ID"), cHistory = Column(t, "HISTORY"),
            cKey = Column(t, "PUBLIC_KEY");
  std::vector<TSignerRow> out;
  for (const Row& row : t) {
    if (!TextIs(row, cId, agentId)) continue;
    TSignerRow s{Text(row, cId), Text(row, cSign), Text(row, cHistory), Text(row, cKey)};
    if (currentOnly && s.History != QLatin1String("0")) continue;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kv::crypto::records
