#pragma once
// The signed rows of a database of the program (the main tables, or prefixed copies in it). Every
// value reaches SQL as a bound parameter.

#include "crypto/records/sign_source.h"
#include "platform/db/database.h"

namespace kv::crypto::records {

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
