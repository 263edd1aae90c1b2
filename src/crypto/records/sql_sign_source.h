#pragma once
// The signed rows of a database of the program (the main tables, or prefixed copies in it). Every
// value reaches SQL as a bound parameter.

#include "crypto/records/sign_source.h"
#include "platform/db/database.h"

#include <QList>
#include <QSqlRecord>

namespace kv::crypto::records {

// The R record of a request row, and the A records of a block's questionnaire rows (in their
// order) as AnketaRecords gives them; `withHostel`: their table has the HostelNumber column.
SignRecord RequestSignRecord(const QSqlRecord& row);
std::vector<SignRecord> AnketaSignRecords(const QList<QSqlRecord>& rows, bool withHostel);

class SqlSignSource : public SignSource {
 public:
  explicit SqlSignSource(kv::db::Database& db, QString prefix = {});

  std::optional<SignRecord> RequestRecord(const TRequestKey& key) override;
  std::vector<SignRecord> AnketaRecords(const TRequestKey& key) override;
  std::optional<SignRecord> AgentRecord(const QString& agentId, const QString& signId) override;
  std::optional<SignRecord> NodeRecord(const QString& nodeId, const QString& signId) override;
  std::optional<TSignRow> SignRow(const QString& signId) override;
  std::vector<TSignerRow> AgentRows(const QString& agentId, bool currentOnly) override;
  bool IsMain() const override { return prefix_.isEmpty(); }

 private:
  QString table(const char* name) const { return prefix_ + QString::fromLatin1(name); }
  kv::db::Database& db_;
  QString prefix_;
};

}  // namespace kv::crypto::records
