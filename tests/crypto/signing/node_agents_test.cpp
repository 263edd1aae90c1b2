#include "signing_fixture.h"

#include "crypto/signing/node_agents.h"

#include <QTreeWidget>

namespace kv::crypto::test {
namespace {

// The tree as "group: name name ...", groups in order.
QStringList Shown(QTreeWidget& tree) {
  QStringList out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* g = tree.topLevelItem(i);
    QString line = g->text(0) + ':';
    for (int j = 0; j < g->childCount(); ++j) line += ' ' + g->child(j)->text(0);
    out << line;
  }
  return out;
}

using NodeAgents = SigningTest;

TEST_F(NodeAgents, GroupsByMainSignedAndUnsigned) {
  const QString sep(core::PibSeparator);
  AddAgent(kAdmin, "SA", "Адмін" + sep + "А", QString());
  AddAgent(kBob, "SB", "Бобко" + sep + "Б", QString());
  AddAgent(kAlice, "Null", "Аліна" + sep + "А", QString());
  AddAgent(kAlice, "OLD", "Аліна" + sep + "Стара", QString(), "1");
  QTreeWidget tree;
  LoadNodeAgents(&tree, source_, kNode, kBob, 7);
  EXPECT_EQ(Shown(tree), (QStringList{"Головний оператор вузла: Адмін А", "Підписані оператори: Бобко Б",
                                      "Непідписані оператори: Аліна А"}));
  ASSERT_NE(tree.currentItem(), nullptr);
  EXPECT_EQ(ItemKey(tree.currentItem()), kBob + "SB");
  EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
  EXPECT_EQ(ItemKey(tree.topLevelItem(0)), QString());

  LoadNodeAgents(&tree, source_, kNode, QString(), 3);
  EXPECT_EQ(Shown(tree), (QStringList{"Головний оператор вузла: Адмін А", "Підписані оператори: Бобко Б"}));
  EXPECT_EQ(tree.currentItem(), nullptr);

  // An unsigned main operator is listed under both groups.
  source_.Agents[0].SignId = "Null";
  LoadNodeAgents(&tree, source_, kNode, QString(), 7);
  EXPECT_EQ(Shown(tree), (QStringList{"Головний оператор вузла: Адмін А", "Підписані оператори: Бобко Б",
                                      "Непідписані оператори: Адмін А Аліна А"}));
}

TEST_F(NodeAgents, MainOperatorGroupDependsOnTheNodeRow) {
  AddAgent(kBob, "SB", "Бобко", QString());
  source_.Nodes[0].NodeAdmin = kAdmin;  // who has no current row
  QTreeWidget tree;
  LoadNodeAgents(&tree, source_, kNode, QString(), 1);
  EXPECT_EQ(Shown(tree), QStringList{"Головний оператор вузла:"});
  source_.Nodes[0].NodeAdmin.clear();
  LoadNodeAgents(&tree, source_, kNode, QString(), 7);
  EXPECT_EQ(Shown(tree), QStringList{"Підписані оператори: Бобко"});
}

}  // namespace
}  // namespace kv::crypto::test
