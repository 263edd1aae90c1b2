#include "crypto/signing/agent_source.h"

#include <algorithm>

namespace kv::crypto {
namespace {

AgentSource* g_source = nullptr;

std::vector<TAgentRow> ByPib(std::vector<TAgentRow> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const TAgentRow& a, const TAgentRow& b) { return a.Pib < b.Pib; });
  return rows;
}

}  // namespace

std::optional<TAgentRow> AgentSource::CurrentAgent(const QString& agentId) {
  std::vector<TAgentRow> rows = CurrentRowsOfAgent(agentId);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

QString MemoryAgentSource::NodeAdmin(const QString& nodeId) {
  for (const TNodeRow& n : Nodes)
    if (n.NodeId == nodeId && n.History == QLatin1String("0")) return n.NodeAdmin;
  return {};
}

std::vector<TAgentRow> MemoryAgentSource::CurrentRowsOfAgent(const QString& agentId) {
  std::vector<TAgentRow> rows;
  for (const TAgentRow& a : Agents)
    if (a.AgentId == agentId && a.History == QLatin1String("0")) rows.push_back(a);
  return ByPib(rows);
}

std::vector<TAgentRow> MemoryAgentSource::CurrentRowsOfNode(const QString& nodeId, bool signedRows) {
  std::vector<TAgentRow> rows;
  for (const TAgentRow& a : Agents)
    if (a.NodeId == nodeId && a.History == QLatin1String("0") && (a.SignId != kUnsignedSignId) == signedRows)
      rows.push_back(a);
  return ByPib(rows);
}

std::optional<TAgentRow> MemoryAgentSource::RowByKey(const QString& agentId, const QString& signId) {
  for (const TAgentRow& a : Agents)
    if (a.AgentId == agentId && a.SignId == signId) return a;
  return std::nullopt;
}

void SetAgentSource(AgentSource* source) { g_source = source; }

AgentSource& GetAgentSource() {
  static MemoryAgentSource empty;
  return g_source ? *g_source : empty;
}

}  // namespace kv::crypto
