#include "agent_source_db.h"

#include "platform/db/database.h"

#include <QSqlQuery>
#include <QVariant>

#include <memory>

namespace kv::crypto {

namespace {
const QString kColumns = QStringLiteral("AGENT_ID, SIGN_ID, NODE_ID, PIB, PUBLIC_KEY, HISTORY");
std::unique_ptr<DatabaseAgentSource> g_source;
}  // namespace

std::vector<TAgentRow> DatabaseAgentSource::rows(const QString& where, const QList<std::pair<QString, QVariant>>& params) {
  std::vector<TAgentRow> out;
  QSqlQuery q = db_.exec(QStringLiteral("select ") + kColumns + QStringLiteral(" from Agent where ") + where, params);
  while (q.next())
    out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                   q.value(4).toString(), q.value(5).toString()});
  return out;
}

QString DatabaseAgentSource::NodeAdmin(const QString& nodeId) {
  QSqlQuery q = db_.exec(QStringLiteral("select Node_admin from Node where Node_Id=:NodeId and History='0' "
                                        "order by Node_Id, Sign_id limit 1"),
                         {{QStringLiteral("NodeId"), nodeId}});
  return q.next() ? q.value(0).toString() : QString();
}

std::vector<TAgentRow> DatabaseAgentSource::CurrentRowsOfAgent(const QString& agentId) {
  return rows(QStringLiteral("AGENT_ID=:AgentId and HISTORY='0' order by PIB collate CP1251"), {{QStringLiteral("AgentId"), agentId}});
}

std::vector<TAgentRow> DatabaseAgentSource::CurrentRowsOfNode(const QString& nodeId, bool signedRows) {
  const QString sign = signedRows ? QStringLiteral("SIGN_ID<>:Unsigned") : QStringLiteral("SIGN_ID=:Unsigned");
  return rows(QStringLiteral("NODE_ID=:NodeId and HISTORY='0' and ") + sign + QStringLiteral(" order by PIB collate CP1251"),
              {{QStringLiteral("NodeId"), nodeId}, {QStringLiteral("Unsigned"), kUnsignedSignId}});
}

std::optional<TAgentRow> DatabaseAgentSource::RowByKey(const QString& agentId, const QString& signId) {
  auto found = rows(QStringLiteral("AGENT_ID=:AgentId and SIGN_ID=:SignId"),
                    {{QStringLiteral("AgentId"), agentId}, {QStringLiteral("SignId"), signId}});
  if (found.empty()) return std::nullopt;
  return found.front();
}

void ConnectAgentSourceToDatabase(kv::db::Database& db) {
  g_source = std::make_unique<DatabaseAgentSource>(db);
  SetAgentSource(g_source.get());
}

void DisconnectAgentSource() {
  SetAgentSource(nullptr);
  g_source.reset();
}

}  // namespace kv::crypto
