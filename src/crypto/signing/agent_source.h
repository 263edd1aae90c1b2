#pragma once
// The operator rows the signing dialog and the operator lists read. The database layer implements
// it with queries that take every identifier as a bound parameter; MemoryAgentSource serves tests
// and the program before a database is connected.

#include <QString>

#include <optional>
#include <vector>

namespace kv::crypto {

inline const QString kUnsignedSignId = QStringLiteral("Null");

struct TAgentRow {
  QString AgentId, SignId, NodeId, Pib, PublicKey, History;
};

class AgentSource {
 public:
  virtual ~AgentSource() = default;
  // Node_admin of the node's current row (the first of that Node_Id with History "0"); empty when
  // there is no such row or it names nobody.
  virtual QString NodeAdmin(const QString& nodeId) = 0;
  // Rows of the operator with HISTORY "0", by PIB.
  virtual std::vector<TAgentRow> CurrentRowsOfAgent(const QString& agentId) = 0;
  // Rows of the node's operators with HISTORY "0": signed ones (SIGN_ID other than "Null") or
  // unsigned ones, by PIB.
  virtual std::vector<TAgentRow> CurrentRowsOfNode(const QString& nodeId, bool signedRows) = 0;
  // The row with this key, whatever its HISTORY.
  virtual std::optional<TAgentRow> RowByKey(const QString& agentId, const QString& signId) = 0;

  // The operator's current row (the first of CurrentRowsOfAgent).
  std::optional<TAgentRow> CurrentAgent(const QString& agentId);
};

struct TNodeRow {
  QString NodeId, SignId, NodeAdmin, History;
};

class MemoryAgentSource : public AgentSource {
 public:
  std::vector<TNodeRow> Nodes;
  std::vector<TAgentRow> Agents;

  QString NodeAdmin(const QString& nodeId) override;
  std::vector<TAgentRow> CurrentRowsOfAgent(const QString& agentId) override;
  std::vector<TAgentRow> CurrentRowsOfNode(const QString& nodeId, bool signedRows) override;
  std::optional<TAgentRow> RowByKey(const QString& agentId, const QString& signId) override;
};

// The source the signing dialog reads; an empty MemoryAgentSource until one is set. Not owned.
void SetAgentSource(AgentSource* source);
AgentSource& GetAgentSource();

}  // namespace kv::crypto
