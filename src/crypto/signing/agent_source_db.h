#pragma once
// The operator rows of the signing dialog read from the program's database.

#include "agent_source.h"

namespace kv::db { class Database; }

namespace kv::crypto {

class DatabaseAgentSource : public AgentSource {
 public:
  explicit DatabaseAgentSource(kv::db::Database& db) : db_(db) {}

  QString NodeAdmin(const QString& nodeId) override;
  std::vector<TAgentRow> CurrentRowsOfAgent(const QString& agentId) override;
  std::vector<TAgentRow> CurrentRowsOfNode(const QString& nodeId, bool signedRows) override;
  std::optional<TAgentRow> RowByKey(const QString& agentId, const QString& signId) override;

 private:
  std::vector<TAgentRow> rows(const QString& where, const QList<std::pair<QString, QVariant>>& params);
  kv::db::Database& db_;
};

// Connects the signing dialog to the data module's database while it is open (registered with the
// start-up after the data module).
void ConnectAgentSourceToDatabase(kv::db::Database& db);
void DisconnectAgentSource();

}  // namespace kv::crypto
