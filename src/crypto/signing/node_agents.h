#pragma once
// The operators of one node as a tree: up to three groups chosen by bits (1 the node's main
// operator, 2 signed operators, 4 unsigned operators). Operator items carry OperatorItemKey, the
// AGENT_ID followed by the SIGN_ID; group items carry none. Used by the signing dialog and the
// nodes and operators window.

#include <QString>

#include <cstdint>
#include <vector>

#include "crypto/signing/agent_source.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace kv::crypto {

enum TAgentGroup : uint8_t { agMainOperator = 1, agSignedOperators = 2, agUnsignedOperators = 4 };

inline const QString kGroupMainOperator = QStringLiteral("Головний оператор вузла");
inline const QString kGroupSignedOperators = QStringLiteral("Підписані оператори");
inline const QString kGroupUnsignedOperators = QStringLiteral("Непідписані оператори");

struct TAgentGroupRows {
  QString Title;
  std::vector<TAgentRow> Rows;
};

// The groups as LoadNodeAgents shows them, in order.
std::vector<TAgentGroupRows> NodeAgentGroups(AgentSource& source, const QString& nodeId, uint8_t groups);

QString OperatorItemKey(const TAgentRow& row);
// The key an item carries; empty for a group item or none.
QString ItemKey(const QTreeWidgetItem* item);
// A child (or root, without parent) item showing the operator's name and carrying the key.
QTreeWidgetItem* AddOperatorItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& pib, const QString& key);

// Clears the tree and fills it with the groups; selects the operator item whose key begins with
// selectKey (the last one added when several do; an empty selectKey selects nothing); expands all.
void LoadNodeAgents(QTreeWidget* tree, AgentSource& source, const QString& nodeId, const QString& selectKey,
                    uint8_t groups);

}  // namespace kv::crypto
