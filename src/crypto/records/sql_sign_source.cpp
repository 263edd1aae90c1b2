#include "crypto/records/sql_sign_source.h"

#include "platform/db/table.h"
#include "platform/db/values.h"
#include "platform/text/qt_text.h"

#include <QSqlRecord>

namespace kv::crypto::records {
namespace {

SignValue ValueOf(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return SignValue::Null();
  switch (v.typeId()) {
    case QMetaType::QDate: return SignValue::Date(v.toDate());
    case QMetaType::QDateTime: return SignValue::DateTime(v.toDateTime());
    case QMetaType::Int:
    case QMetaType::LongLong: return SignValue::Integer(v.toLongLong());
    case QMetaType::QByteArray: return SignValue::Bytes(v.toByteArray());
    default: {
      const QString s = v.toString();
      return s.isEmpty() ? SignValue::Null() : SignValue::Bytes(text::toCp1251(s));
    }
  }
}

// Where the first `count` listed fields are in rows of that layout; -1 for a field they lack.
std::vector<int> ColumnsOf(const QSqlRecord& row, const QStringList& fields, int count) {
  std::vector<int> at(static_cast<size_t>(count), -1);
  for (int i = 0; i < count; ++i) at[size_t(i)] = row.indexOf(fields[i]);
  return at;
}

// The record's values at those columns; a field the row lacks counts as NULL.
SignRecord RecordOf(const QSqlRecord& row, const std::vector<int>& columns) {
  SignRecord r;
  r.reserve(columns.size());
  for (int at : columns) r.push_back(at < 0 ? SignValue::Null() : ValueOf(row.value(at)));
  return r;
}

SignRecord RecordOf(const QSqlRecord& row, const QStringList& fields, int count) {
  return RecordOf(row, ColumnsOf(row, fields, count));
}

QString Text(const QSqlRecord& r, const char* field) {
  const QVariant v = r.value(QString::fromLatin1(field));
  return v.isNull() ? QString() : v.toString();
}

}  // namespace

SignRecord RequestSignRecord(const QSqlRecord& row) {
  return RecordOf(row, RequestSignFields(), int(RequestSignFields().size()));
}

std::vector<SignRecord> AnketaSignRecords(const QList<QSqlRecord>& rows, bool withHostel) {
  std::vector<SignRecord> out;
  out.reserve(size_t(rows.size()));
  std::vector<int> columns;  // the rows of one block share their layout
  for (const QSqlRecord& row : rows) {
    if (!withHostel && Text(row, "Oper") == QLatin1String("2")) continue;
    if (columns.empty())
      columns = ColumnsOf(row, AnketaSignFields(), withHostel ? int(AnketaSignFields().size()) : kAnketaFieldsWithoutHostel);
    out.push_back(RecordOf(row, columns));
  }
  return out;
}

SqlSignSource::SqlSignSource(kv::db::Database& db, QString prefix) : db_(db), prefix_(std::move(prefix)) {}

std::optional<SignRecord> SqlSignSource::RequestRecord(const TRequestKey& key) {
  kv::db::Table t(db_, table("Request"));
  const auto row = t.locate({"Request_id", "Update_id", "Update_time"}, {key.RequestId, key.UpdateId, key.UpdateTime});
  if (!row) return std::nullopt;
  return RequestSignRecord(*row);
}

std::vector<SignRecord> SqlSignSource::AnketaRecords(const TRequestKey& key) {
  kv::db::Table t(db_, table("Anketa"));
  // The older layout is told by its columns, never by an error of the reading.
  const bool withHostel = t.def().field(QStringLiteral("HostelNumber")) != nullptr;
  return AnketaSignRecords(t.range({key.RequestId, key.UpdateId, key.UpdateTime}), withHostel);
}

std::optional<SignRecord> SqlSignSource::AgentRecord(const QString& agentId, const QString& signId) {
  kv::db::Table t(db_, table("Agent"));
  const auto row = t.locate({"AGENT_ID", "SIGN_ID"}, {agentId, signId});
  if (!row) return std::nullopt;
  return RecordOf(*row, AgentSignFields(), int(AgentSignFields().size()));
}

std::optional<SignRecord> SqlSignSource::NodeRecord(const QString& nodeId, const QString& signId) {
  kv::db::Table t(db_, table("Node"));
  const auto row = t.locate({"Node_Id", "Sign_id"}, {nodeId, signId});
  if (!row) return std::nullopt;
  return RecordOf(*row, NodeSignFields(), int(NodeSignFields().size()));
}

std::optional<TSignRow> SqlSignSource::SignRow(const QString& signId) {
  kv::db::Table t(db_, table("Sign"));
  const auto row = t.locate({"SIGN_ID"}, {signId});
  if (!row) return std::nullopt;
  return TSignRow{Text(*row, "SIGN_ID"), Text(*row, "AGENT_ID"), row->value("SIGN_DATE").toDateTime(),
                  Text(*row, "SIGN_VALUE"), Text(*row, "PROGRAM_VERSION")};
}

std::vector<TSignerRow> SqlSignSource::AgentRows(const QString& agentId, bool currentOnly) {
  kv::db::Table t(db_, table("Agent"));
  std::vector<TSignerRow> out;
  for (const QSqlRecord& row : t.range({agentId})) {
    TSignerRow s{Text(row, "AGENT_ID"), Text(row, "SIGN_ID"), Text(row, "HISTORY"), Text(row, "PUBLIC_KEY")};
    if (currentOnly && s.History != QLatin1String("0")) continue;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kv::crypto::records
