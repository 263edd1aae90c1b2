#pragma once
// The signed rows of an unpacked package: the Paradox tables "pRequest", "pAnketa", "pAgent",
// "pNode" and "pSign" of its folder (names found without regard to case). Each table is read once,
// when first needed; its rows are taken in the order the file keeps them, which is the order of its
// primary key. A missing or damaged table raises KvError.

#include "crypto/records/sign_source.h"
#include "platform/paradox/paradox_table.h"

#include <map>
#include <memory>

namespace kv::crypto::records {

class PackageSignSource : public SignSource {
 public:
  explicit PackageSignSource(QString folder, QString prefix = QStringLiteral("p"));
  ~PackageSignSource() override;

  std::optional<SignRecord> RequestRecord(const TRequestKey& key) override;
  std::vector<SignRecord> AnketaRecords(const TRequestKey& key) override;
  std::optional<SignRecord> AgentRecord(const QString& agentId, const QString& signId) override;
  std::optional<SignRecord> NodeRecord(const QString& nodeId, const QString& signId) override;
  std::optional<TSignRow> SignRow(const QString& signId) override;
  std::vector<TSignerRow> AgentRows(const QString& agentId, bool currentOnly) override;
  bool IsMain() const override { return false; }

 private:
  const kv::paradox::ParadoxTable& table(const char* name);
  QString folder_, prefix_;
  std::map<std::string, std::unique_ptr<kv::paradox::ParadoxTable>> tables_;
};

}  // namespace kv::crypto::records
