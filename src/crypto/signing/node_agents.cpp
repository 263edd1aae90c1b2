#include "crypto/signing/node_agents.h"

#include "core/util.h"

#include <QTreeWidget>

namespace kv::crypto {

std::vector<TAgentGroupRows> NodeAgentGroups(AgentSource& source, const QString& nodeId, uint8_t groups) {
  std::vector<TAgentGroupRows> out;
  const QString admin = source.NodeAdmin(nodeId);
  // The group of the main operator is shown even when his current row is missing.
  if ((groups & agMainOperator) && !admin.isEmpty()) out.push_back({kGroupMainOperator, source.CurrentRowsOfAgent(admin)});
  if (groups & agSignedOperators) {
    const std::vector<TAgentRow> rows = source.CurrentRowsOfNode(nodeId, true);
    if (!rows.empty()) {
      TAgentGroupRows g{kGroupSignedOperators, {}};
      for (const TAgentRow& r : rows)
        if (r.AgentId != admin) g.Rows.push_back(r);
      out.push_back(g);
    }
  }
  if (groups & agUnsignedOperators) {
    const std::vector<TAgentRow> rows = source.CurrentRowsOfNode(nodeId, false);
    if (!rows.empty()) out.push_back({kGroupUnsignedOperators, rows});
  }
  return out;
}

QString OperatorItemKey(const TAgentRow& row) { return row.AgentId + row.SignId; }

QString ItemKey(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toString() : QString(); }

QTreeWidgetItem* AddOperatorItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& pib, const QString& key) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  item->setText(0, core::PibToText(pib));
  item->setData(0, Qt::UserRole, key);
  return item;
}

void LoadNodeAgents(QTreeWidget* tree, AgentSource& source, const QString& nodeId, const QString& selectKey,
                    uint8_t groups) {
  tree->setUpdatesEnabled(false);
  const std::vector<TAgentGroupRows> rows = NodeAgentGroups(source, nodeId, groups);
  tree->clear();
  QTreeWidgetItem* selected = nullptr;
  for (const TAgentGroupRows& g : rows) {
    auto* group = new QTreeWidgetItem(tree);
    group->setText(0, g.Title);
    for (const TAgentRow& r : g.Rows) {
      QTreeWidgetItem* item = AddOperatorItem(tree, group, r.Pib, OperatorItemKey(r));
      if (!selectKey.isEmpty() && ItemKey(item).startsWith(selectKey)) selected = item;
    }
  }
  if (selected) tree->setCurrentItem(selected);
  tree->expandAll();
  tree->setUpdatesEnabled(true);
}

}  // namespace kv::crypto
