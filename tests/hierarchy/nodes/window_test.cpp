// The nodes and operators window: the node tree, the operator groups, the buttons for the own and
// a foreign node, and the commands that version, sign, delete and make an operator the main one.

#include "nodes_fixture.h"

#include "core/mainservices.h"
#include "core/mainwindow.h"
#include "crypto/signing/node_agents.h"
#include "hierarchy/nodes/frmEditAgent.h"
#include "hierarchy/nodes/frmEditNodeProps.h"
#include "hierarchy/nodes/frmNodeProps.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace nodes_test;
using namespace kv::hierarchy;

namespace {

// Tests fill the database first and call open() afterwards. Rows changed behind the window's back
// show only after LoadNodes.
class WindowTest : public NodesTest {
protected:
    // The window was built on the data module and the signer, so it goes before the base class
    // closes the database.
    void TearDown() override {
        window.reset();
        NodesTest::TearDown();
    }
    // Makes a fresh window, which replaces the previous one and loads its trees on its own.
    TfmNodeProps& open() {
        window = std::make_unique<TfmNodeProps>(dm, signer, agentDialog);
        window->show();
        return *window;
    }
    // The tree as "group: item, item" lines.
    static QStringList groups(QTreeWidget* tree) {
        // A group without operators gives its name followed by ": " and nothing else, so an empty
        // group can be told from a missing one.
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* g = tree->topLevelItem(i);
            QStringList items;
            for (int j = 0; j < g->childCount(); ++j) items << g->child(j)->text(0);
            out << g->text(0) + ": " + items.join(", ");
        }
        return out;
    }
    // Matches the whole text at any depth of the tree; null when there is no such item.
    static QTreeWidgetItem* find(QTreeWidget* tree, const QString& text) {
        const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The same name can stand under two groups, as an unsigned main operator does; the last match
    // is taken. Making it the current item also updates the buttons and the text beside the tree.
    void selectAgent(const QString& pib) {
        QTreeWidgetItem* last = nullptr;
        for (QTreeWidgetItem* i : window->AgentTreeView->findItems(pib, Qt::MatchExactly | Qt::MatchRecursive)) last = i;
        ASSERT_NE(last, nullptr) << pib.toStdString();
        window->AgentTreeView->setCurrentItem(last);
    }
    // Names the enabled buttons in the fixed order of this list, so that a whole button state can
    // be compared as one string.
    QString buttons() {
        QStringList on;
        for (QPushButton* b : {window->btnChangeNodeProps, window->btnSign, window->btnNewAgent, window->btnChangeAgentProps,
                               window->btnDelAgent, window->btnSignAgent, window->btnSetAdmin})
            if (b->isEnabled()) on << b->objectName();
        return on.join(' ');
    }

    TfmEditAgent agentDialog;
    // Declared after the dialog it was given, so it would be destroyed first even without the
    // reset in TearDown.
    std::unique_ptr<TfmNodeProps> window;
};

TEST_F(WindowTest, TreeGroupsAndButtonsForTheOwnAndAForeignNode) {
    buildNode();
    addOperator("DAN000000001", "Данилко\bДан\bДанович", kForeign);
    auto& w = open();
    EXPECT_EQ(w.lblNodeName->text(), "Наш вузол: Наш центр");
    ASSERT_EQ(w.tvNode->topLevelItemCount(), 1);
    EXPECT_EQ(w.tvNode->topLevelItem(0)->text(0), "Наш центр");
    // The foreign node hangs under the own one because its ParentNode is kNode.
    EXPECT_EQ(w.tvNode->topLevelItem(0)->child(0)->text(0), "Чужий заклад");
    // The own node is selected; its key is id, status, sign id.
    const QString key = kv::crypto::ItemKey(w.tvNode->currentItem());
    // The parts are joined without separators: the 12 characters of the id, the status "0", then
    // the sign id.
    EXPECT_EQ(key, kNode + "0" + currentSign("Node", "Node_Id", kNode));
    EXPECT_TRUE(w.memNodeProps->toPlainText().startsWith("Назва вузла: Наш центр"));
    // The main operator is never among the signed ones; the main one is selected.
    EXPECT_EQ(groups(w.AgentTreeView), QStringList({"Головний оператор вузла: Головний Оператор Іван",
                                                    "Підписані оператори: Бобенко Борис Борисович",
                                                    "Непідписані оператори: Карпенко Карло Карлович"}));
    EXPECT_EQ(w.AgentTreeView->currentItem()->text(0), "Головний Оператор Іван");
    // For the main operator, deleting and making him the main one are off; selecting Bob below
    // turns both on.
    EXPECT_EQ(buttons(), "btnChangeNodeProps btnSign btnNewAgent btnChangeAgentProps btnSignAgent");
    selectAgent("Бобенко Борис Борисович");
    EXPECT_EQ(buttons(), "btnChangeNodeProps btnSign btnNewAgent btnChangeAgentProps btnDelAgent btnSignAgent btnSetAdmin");
    EXPECT_TRUE(w.memAgentProps->toPlainText().contains("Хто підписав оператора: Головний Оператор Іван"));
    // A foreign node: sign node and sign operator only; without Node_admin no main group.
    w.tvNode->setCurrentItem(find(w.tvNode, "Чужий заклад"));
    // The missing "signed" group shows that a group with nobody in it is left out, unlike the main
    // group, which depends on Node_admin.
    EXPECT_EQ(groups(w.AgentTreeView), QStringList({"Непідписані оператори: Данилко Дан Данович"}));
    selectAgent("Данилко Дан Данович");
    EXPECT_EQ(buttons(), "btnSign btnSignAgent");
    // A group item carries no key: nothing to sign.
    w.AgentTreeView->setCurrentItem(w.AgentTreeView->topLevelItem(0));
    EXPECT_EQ(buttons(), "btnSign");
    w.resize(820, 600);
    w.tvNode->setCurrentItem(w.tvNode->topLevelItem(0));
    selectAgent("Бобенко Борис Борисович");
    w.grab().save(QString(KV_BUILD_DIR) + "/tests/output/node_props.png");
}

TEST_F(WindowTest, MainOperatorWithoutCurrentRowAndUnsignedMainOperator) {
    buildNode();
    auto& w = open();
    // His only row no longer current: the main group stays, empty.
    dm.dbKVELOR.exec("update Agent set HISTORY='1' where AGENT_ID=:a", {{"a", kAdmin}});
    // The row was changed by direct SQL, so the window has to be told to read the tables again.
    w.LoadNodes();
    EXPECT_EQ(groups(w.AgentTreeView).first(), "Головний оператор вузла: ");
    // Unsigned main operator: under both groups.
    dm.dbKVELOR.exec("update Agent set HISTORY='0', SIGN_ID='Null' where AGENT_ID=:a", {{"a", kAdmin}});
    w.LoadNodes();
    EXPECT_EQ(groups(w.AgentTreeView), QStringList({"Головний оператор вузла: Головний Оператор Іван",
                                                    "Підписані оператори: Бобенко Борис Борисович",
                                                    "Непідписані оператори: Головний Оператор Іван, Карпенко Карло Карлович"}));
}

TEST_F(WindowTest, ChangingASignedNodeVersionsItOnOkAndLeavesAllOnCancel) {
    buildNode();
    auto& w = open();
    const QString oldSign = currentSign("Node", "Node_Id", kNode);
    const QString before = dump();
    // The remark that the node is already signed goes through the message hook and opens no
    // window, so the first modal window is the edit dialog, which the cast relies on.
    WhenModal([](QWidget* d) { static_cast<TfmEditNodeProps*>(d)->btnCancel->click(); });
    w.ChangeNodeProps();
    // Cancel must leave no trace of the new version, neither a copied row nor a changed History.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(Messages().back().second.left(30), QString("Реквізити вузла уже підписані!").left(30));

    WhenModal([](QWidget* d) {
        auto* dialog = static_cast<TfmEditNodeProps*>(d);
        EXPECT_FALSE(dialog->btnOk->isEnabled());  // unchanged
        // A name of blanks only counts as empty, and the title marks it with "?". A changed and
        // acceptable value is marked with "*".
        dialog->dbeNodeName->setText("  ");
        EXPECT_EQ(dialog->gbNodeName->title(), "? Назва вузла");
        dialog->dbeNodePhones->setText("044 123");
        EXPECT_FALSE(dialog->btnOk->isEnabled());  // no name, though the phones changed
        // The blanks around the name are dropped on saving, as the tree and the row below show.
        dialog->dbeNodeName->setText(" Новий центр ");
        EXPECT_EQ(dialog->gbNodeName->title(), "* Назва вузла");
        dialog->btnOk->click();
    });
    w.ChangeNodeProps();
    EXPECT_EQ(w.tvNode->currentItem()->text(0), "Новий центр");
    EXPECT_EQ(kv::crypto::ItemKey(w.tvNode->currentItem()), kNode + "0Null");
    // The new version comes first with History 0 and no signature. The old one keeps its sign id
    // and name and moves to 1; its line ends in '|' because it has no phones.
    EXPECT_EQ(column("select Sign_id, History, Node_Name, Node_Phones from Node where Node_Id=:n order by History", {{"n", kNode}}),
              QStringList({"Null|0|Новий центр|044 123", oldSign + "|1|Наш центр|"}));
    EXPECT_EQ(w.lblNodeName->text(), "Наш вузол: Новий центр");
}

TEST_F(WindowTest, DeletingRefusesASignerAndNeverOffersTheMainOperator) {
    buildNode();
    auto& w = open();
    // Bob signed Carl: Bob cannot go.
    signAgent(kCarl, kBob);
    // Carl was signed past the window, so the tree is read again before Bob is selected.
    w.LoadNodes();
    selectAgent("Бобенко Борис Борисович");
    const QString before = dump();
    // The refusal comes from the Sign rows: Bob is the signer of Carl's current version.
    w.DeleteAgent();
    EXPECT_EQ(Messages().back().second, kMsgAgentHasSigned);
    EXPECT_EQ(dump(), before);
    selectAgent("Головний Оператор Іван");
    EXPECT_FALSE(w.btnDelAgent->isEnabled());
    // Called directly although the button is off, which shows that the method itself leaves the
    // main operator alone.
    w.DeleteAgent();
    EXPECT_EQ(dump(), before);
    // Carl signed nothing.
    selectAgent("Карпенко Карло Карлович");
    w.DeleteAgent();
    EXPECT_TRUE(column("select 1 from Agent where AGENT_ID=:a", {{"a", kCarl}}).isEmpty());
    // Carl had been signed by Bob, so he leaves the signed group, where Bob remains. The main and
    // the signed group are left.
    EXPECT_EQ(groups(w.AgentTreeView).size(), 2);
}

TEST_F(WindowTest, MakeMainSignsBothAndVersionsTheNodeInOneTransaction) {
    buildNode();
    auto& w = open();
    selectAgent("Бобенко Борис Борисович");
    // A failure midway (the node's new version cannot be written) leaves everything as it was.
    const QString before = dump();
    // The trigger rejects any new Node row, so the command fails when it writes the node's new
    // version. Signatures made before that point must be rolled back too, which the equal dumps
    // show.
    dm.dbKVELOR.exec("create trigger no_node before insert on Node begin select raise(abort, 'disk full'); end");
    promptAs = kBob;
    w.btnSetAdmin->click();
    EXPECT_EQ(dump(), before);
    // The global must not run ahead of the database: it still names the old main operator after
    // the failure.
    EXPECT_EQ(kv::core::NodeAdmin, kAdmin);
    dm.dbKVELOR.exec("drop trigger no_node");

    // Taken before the second attempt, in order to recognise the old version afterwards.
    const QString oldNodeSign = currentSign("Node", "Node_Id", kNode);
    w.btnSetAdmin->click();
    EXPECT_EQ(kv::core::NodeAdmin, kBob);
    // The operator preset in the signing dialog must not stay behind, or it would carry over to
    // later signatures.
    EXPECT_EQ(signer.PresetAgent, std::nullopt);
    EXPECT_TRUE(agentVerifies(kBob));
    EXPECT_TRUE(agentVerifies(kAdmin));
    EXPECT_TRUE(nodeVerifies(kNode));
    const QStringList nodes = column("select Sign_id, History, Node_admin from Node where Node_Id=:n order by History", {{"n", kNode}});
    // Two versions, the current one first: signed, with Bob as main operator. The old version
    // keeps its signature and its former main operator.
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_TRUE(nodes[0].endsWith("|0|" + kBob));
    EXPECT_EQ(nodes[1], oldNodeSign + "|1|" + kAdmin);
    // Both operators' new signatures are Bob's.
    for (const QString& id : {kBob, kAdmin})
        EXPECT_EQ(column("select AGENT_ID from Sign where SIGN_ID=:s", {{"s", currentSign("Agent", "AGENT_ID", id)}}),
                  QStringList{kBob});
    EXPECT_EQ(groups(w.AgentTreeView).first(), "Головний оператор вузла: Бобенко Борис Борисович");
}

TEST_F(WindowTest, SignOperatorAlwaysShowsTheDialogAndSignNodeMayUseAKeptPassword) {
    buildNode();
    auto& w = open();
    // A kept password could make the prompt needless, so it shows the difference: signing an
    // operator asks for the dialog in any case, while signing a node goes through the ordinary
    // Execute.
    kv::crypto::KeepSessionPassword(kPassword);
    selectAgent("Карпенко Карло Карлович");
    promptAs = kAdmin;
    w.SignAgent();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], SignPrompt::Shown);
    EXPECT_TRUE(agentVerifies(kCarl));
    // Signing changes the item's key and its group, yet the same operator must be selected again
    // after the reload.
    EXPECT_EQ(w.AgentTreeView->currentItem()->text(0), "Карпенко Карло Карлович");
    w.tvNode->setCurrentItem(find(w.tvNode, "Чужий заклад"));
    w.SignNode();
    EXPECT_EQ(prompts.back(), SignPrompt::Execute);
    EXPECT_TRUE(nodeVerifies(kForeign));
    // The selected item already carries the new sign id, so a further command would address the
    // signed version.
    EXPECT_EQ(kv::crypto::ItemKey(w.tvNode->currentItem()), kForeign + "1" + currentSign("Node", "Node_Id", kForeign));
}

TEST_F(WindowTest, TheMenuItemOpensOneWindowAndBringsItForward) {
    buildNode();
    // Comes before the main window is made, and the menu item is then expected to be enabled. It
    // sets a global service, which the last line of the test clears.
    RegisterNodesWindows();
    kv::core::TfmMainKVELOR main;
    EXPECT_TRUE(main.miNodes->isEnabled());
    main.miNodes->trigger();
    ASSERT_NE(fmNodeProps, nullptr);
    TfmNodeProps* first = fmNodeProps;
    // With no active subwindow, the second trigger has to bring the existing window forward
    // itself; otherwise the check of the active one would prove nothing.
    main.mdiArea()->setActiveSubWindow(nullptr);
    main.miNodes->trigger();
    EXPECT_EQ(fmNodeProps, first);
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(main.mdiArea()->activeSubWindow()->widget(), first);
    // "Закрити" frees it and clears the reference.
    first->btnClose->click();
    // The window is freed by a deferred delete, which waits for the event loop. No loop runs here,
    // so the pending deletes are delivered by hand before the reference is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fmNodeProps, nullptr);
    kv::core::mainServices().createNodeProps = {};
}

} // namespace
