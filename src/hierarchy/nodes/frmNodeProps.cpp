/*
 * Shows the nodes and the chosen node's operators, and runs the commands that edit, sign and
 * delete them. A tree item carries a key made of ids; on selection the key is split, the row is
 * found by id and sign id, the text pane is filled and the buttons are set. Choosing a node
 * reloads its operators, whose buttons partly follow from the node's. The commands read the same
 * keys, ask the user, leave the work to dialogs and helper functions, and then refresh the keys,
 * because a stale sign id would no longer find its row.
 */
#include "hierarchy/nodes/frmNodeProps.h"

#include "core/dmudata.h"
#include "core/mainservices.h"
#include "core/startup.h"
#include "core/mytypes.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "crypto/signing/agent_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "crypto/signing/node_agents.h"
#include "hierarchy/nodes/frmEditAgent.h"
#include "hierarchy/nodes/frmEditNodeProps.h"
#include "hierarchy/nodes/integritypass.h"
#include "hierarchy/nodes/noderekv.h"
#include "hierarchy/nodes/nodeops.h"
#include "hierarchy/nodes/nodeversions.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::hierarchy {

TfmNodeProps* fmNodeProps = nullptr;

namespace {
const QString kMsgNodeSigned = QStringLiteral(
    "Реквізити вузла уже підписані!\rВнесені Вами зміни необхідно буде знову підписати.\rВи дійсно бажаєте змінити реквізити вузла?");
const QString kMsgKeysMayBreak =
    QStringLiteral("Увага! Після цієї операціі можливе руйнування підписів.\rВи дійсно бажаєте змінити реквізити.");
const QString kMsgMainSigned = QStringLiteral("Даний оператор - головний, тому одразу після редагування він повинен підписати себе.");
const QString kMsgAgentSigned = QStringLiteral("Даний оператор уже підписаний!\rВнесені Вами зміни необхідно буде знову підписати.");
const QString kMsgChangeAgent = QStringLiteral("Ви дійсно бажаєте змінити реквізити оператора?");
const QString kMsgGenerateKeys = QStringLiteral("Необхідно згенерувати ключи.\rПродовжувати підписання ?");
const QString kMsgMakeMain = QStringLiteral(
    "Щоб стати головним оператором, даний оператор повинен підписати себе та попереднього головного оператора. Ви дійсно "
    "бажаєте зробити даного оператора головним?");

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
QGroupBox* pane(QWidget* parent, const QString& title, QWidget* content) {
    auto* g = new QGroupBox(title, parent);
    (new QVBoxLayout(g))->addWidget(content);
    return g;
}
// An id alone can match several versions of a node or operator, so the sign id is needed to pick
// one row. No match gives an empty optional, which the callers test.
std::optional<QSqlRecord> locate(kv::db::Table& t, const QString& keyField, const QString& signField, const QString& id,
                                 const QString& signId) {
    return t.locate({keyField, signField}, {id, signId});
}
} // namespace

TfmNodeProps::TfmNodeProps(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, TfmEditAgent& agentDialog, QWidget* parent)
    : QWidget(parent), dm_(dm), signer_(signer), agentDialog_(agentDialog) {
    setObjectName(QStringLiteral("fmNodeProps"));
    setWindowTitle(QStringLiteral("Вузли та оператори"));
    lblNodeName = new QLabel(this);
    lblNodeName->setObjectName(QStringLiteral("lblNodeName"));
    QFont bold = lblNodeName->font();
    bold.setBold(true);
    lblNodeName->setFont(bold);
    tvNode = new QTreeWidget(this);
    tvNode->setObjectName(QStringLiteral("tvNode"));
    AgentTreeView = new QTreeWidget(this);
    AgentTreeView->setObjectName(QStringLiteral("AgentTreeView"));
    for (QTreeWidget* t : {tvNode, AgentTreeView}) t->setHeaderHidden(true);
    memNodeProps = new QPlainTextEdit(this);
    memNodeProps->setObjectName(QStringLiteral("memNodeProps"));
    memAgentProps = new QPlainTextEdit(this);
    memAgentProps->setObjectName(QStringLiteral("memAgentProps"));
    for (QPlainTextEdit* m : {memNodeProps, memAgentProps}) m->setReadOnly(true);

    btnChangeNodeProps = button(this, "btnChangeNodeProps", QStringLiteral("Змінити реквізити вузла"));
    btnSign = button(this, "btnSign", QStringLiteral("Підписати вузол"));
    btnNewAgent = button(this, "btnNewAgent", QStringLiteral("Новий оператор"));
    btnChangeAgentProps = button(this, "btnChangeAgentProps", QStringLiteral("Змінити реквізити"));
    btnDelAgent = button(this, "btnDelAgent", QStringLiteral("Вилучити оператора"));
    btnSignAgent = button(this, "btnSignAgent", QStringLiteral("Підписати оператора"));
    btnSetAdmin = button(this, "btnSetAdmin", QStringLiteral("Зробити головним"));
    btnClose = button(this, "btnClose", QStringLiteral("Закрити"));

    auto* grid = new QGridLayout;
    grid->addWidget(pane(this, QStringLiteral("Наявні вузли"), tvNode), 0, 0);
    grid->addWidget(pane(this, QStringLiteral("Реквізити вузла"), memNodeProps), 0, 1);
    auto* nodeButtons = new QHBoxLayout;
    nodeButtons->addWidget(btnChangeNodeProps);
    nodeButtons->addWidget(btnSign);
    nodeButtons->addStretch();
    grid->addLayout(nodeButtons, 1, 0, 1, 2);
    grid->addWidget(pane(this, QStringLiteral("Оператори на вузлі"), AgentTreeView), 2, 0);
    grid->addWidget(pane(this, QStringLiteral("Реквізити оператора"), memAgentProps), 2, 1);
    auto* agentButtons = new QHBoxLayout;
    for (QPushButton* b : {btnNewAgent, btnChangeAgentProps, btnDelAgent, btnSignAgent, btnSetAdmin}) agentButtons->addWidget(b);
    agentButtons->addStretch();
    agentButtons->addWidget(btnClose);
    grid->addLayout(agentButtons, 3, 0, 1, 2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(lblNodeName);
    top->addLayout(grid);

    // Wraps a command as a click handler. A KvError from the command is shown here, so it does not
    // leave the Qt slot; other exception types are not caught.
    const auto guarded = [this](void (TfmNodeProps::*command)()) {
        return [this, command] {
            try {
                (this->*command)();
            } catch (const KvError& e) {
                kv::sys::showError(this, e.message());
            }
        };
    };
    connect(btnChangeNodeProps, &QPushButton::clicked, this, guarded(&TfmNodeProps::ChangeNodeProps));
    connect(btnSign, &QPushButton::clicked, this, guarded(&TfmNodeProps::SignNode));
    connect(btnNewAgent, &QPushButton::clicked, this, guarded(&TfmNodeProps::NewAgent));
    connect(btnChangeAgentProps, &QPushButton::clicked, this, guarded(&TfmNodeProps::ChangeAgentProps));
    connect(btnDelAgent, &QPushButton::clicked, this, guarded(&TfmNodeProps::DeleteAgent));
    connect(btnSignAgent, &QPushButton::clicked, this, guarded(&TfmNodeProps::SignAgent));
    connect(btnSetAdmin, &QPushButton::clicked, this, guarded(&TfmNodeProps::SetAdmin));
    // Inside an MDI area the parent is the subwindow, so the close goes to that frame; otherwise
    // the widget closes itself.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
        else close();
    });
    connect(tvNode, &QTreeWidget::currentItemChanged, this, &TfmNodeProps::onNodeSelected);
    connect(AgentTreeView, &QTreeWidget::currentItemChanged, this, &TfmNodeProps::onAgentSelected);

    fmNodeProps = this;
    // Run once on the empty tree: new buttons start enabled, and if LoadNodes selects no item, no
    // selection signal comes to switch them off.
    onNodeSelected();
    LoadNodes();
    SetCaptions();
    tvNode->expandAll();
    resize(760, 560);
}

TfmNodeProps::~TfmNodeProps() {
    // A window made later may have taken over the pointer in its constructor; then it is left
    // alone.
    if (fmNodeProps == this) fmNodeProps = nullptr;
}

QString TfmNodeProps::nodeKey() const { return kv::crypto::ItemKey(tvNode->currentItem()); }
QString TfmNodeProps::agentKey() const { return kv::crypto::ItemKey(AgentTreeView->currentItem()); }

// An empty parent id asks ChildNodes for the roots. The items of one level are all added first,
// and the second loop then descends into each of them; the recursion ends at nodes without
// children.
void TfmNodeProps::LoadNodes(QTreeWidgetItem* parent) {
    if (!parent) tvNode->clear();
    const QString parentId = parent ? SplitNodeItemKey(kv::crypto::ItemKey(parent)).nodeId : QString();
    for (const ChildNode& n : ChildNodes(dm_.dbKVELOR, parentId)) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvNode);
        item->setText(0, n.name);
        // The key has to be in place before setCurrentItem: that call fires onNodeSelected at
        // once, which reads the key from the item.
        item->setData(0, Qt::UserRole, NodeItemKey(n.nodeId, n.status, n.signId));
        if (n.status == QLatin1String("0")) tvNode->setCurrentItem(item);
    }
    const int count = parent ? parent->childCount() : tvNode->topLevelItemCount();
    for (int i = 0; i < count; ++i) LoadNodes(parent ? parent->child(i) : tvNode->topLevelItem(i));
}

void TfmNodeProps::SetCaptions() {
    const auto& caption = kv::core::mainServices().nodeCaption;
    // The prefix belongs to the fallback only: when a nodeCaption service is set, its text is
    // shown as it is.
    lblNodeName->setText(caption ? caption() : QStringLiteral("Наш вузол: ") + kv::core::CurrentNodeName);
}

// Starts with an empty pane and the node buttons off. With no selection, or with a row that cannot
// be found, nodeId stays empty and the operator tree is cleared too.
void TfmNodeProps::onNodeSelected() {
    memNodeProps->clear();
    btnChangeNodeProps->setEnabled(false);
    btnNewAgent->setEnabled(false);
    btnSign->setEnabled(false);
    const NodeKeyParts k = SplitNodeItemKey(nodeKey());
    QString admin, nodeId;
    if (!k.nodeId.isEmpty()) {
        if (const auto row = locate(dm_.tblNode, QStringLiteral("Node_Id"), QStringLiteral("Sign_id"), k.nodeId, k.signId)) {
            QStringList lines;
            GetNodeRekv(lines, *row);
            memNodeProps->setPlainText(lines.join('\n'));
            // Status "0" marks the own node, the one place where the node may be edited and
            // operators added. Signing is offered for any node whose row was found.
            const bool own = k.status == QLatin1String("0");
            btnChangeNodeProps->setEnabled(own);
            btnNewAgent->setEnabled(own);
            btnSign->setEnabled(true);
            // The first 12 characters are an operator id, the same length that NewAgent generates;
            // it is used to select the main operator in the tree.
            admin = row->value(QStringLiteral("Node_admin")).toString().left(12);
            nodeId = k.nodeId;
        }
    }
    if (nodeId.isEmpty()) {
        AgentTreeView->clear();
        onAgentSelected();
        return;
    }
    kv::crypto::LoadNodeAgents(AgentTreeView, kv::crypto::GetAgentSource(), nodeId, admin, 7);
    // Called directly and after btnNewAgent has its final state, because onAgentSelected derives
    // the other operator buttons from that one.
    onAgentSelected();
}

void TfmNodeProps::onAgentSelected() {
    memAgentProps->clear();
    const QString key = agentKey();
    bool found = false;
    if (!key.isEmpty()) {
        const auto [agentId, signId] = SplitOperatorItemKey(key);
        if (const auto row = locate(dm_.tblAgent, QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID"), agentId, signId)) {
            found = true;
            QStringList lines;
            GetAgentRekv(lines, *row, dm_.tblAgent, dm_.tblSign);
            memAgentProps->setPlainText(lines.join('\n'));
        }
    }
    btnSignAgent->setEnabled(found);
    // These lines build on each other, so their order is fixed. On a foreign node btnNewAgent is
    // off, and with it the change, delete and set-main buttons, while signing needs only a found
    // row. On the own node the main operator can be changed, but delete and set-main stay off
    // because the first 12 characters of the key equal NodeAdmin.
    btnChangeAgentProps->setEnabled(btnNewAgent->isEnabled() && !key.isEmpty());
    btnDelAgent->setEnabled(btnChangeAgentProps->isEnabled() && key.left(12) != kv::core::NodeAdmin);
    btnSetAdmin->setEnabled(btnDelAgent->isEnabled());
}

// Reloads the operators of the chosen node. selectKey is either a full key, the operator id
// followed by the sign id, or the id alone, as SetAdmin passes it.
void TfmNodeProps::reloadAgents(const QString& selectKey) {
    const NodeKeyParts k = SplitNodeItemKey(nodeKey());
    kv::crypto::LoadNodeAgents(AgentTreeView, kv::crypto::GetAgentSource(), k.nodeId, selectKey, 7);
    onAgentSelected();
}

// The dialog works on values in memory; SaveNodeEdit stores them and returns the sign id to use
// from now on, or an empty string, in which case the tree is left as it is. A signed node needs a
// confirmation first, while an unsigned one goes straight to the dialog.
void TfmNodeProps::ChangeNodeProps() {
    QTreeWidgetItem* item = tvNode->currentItem();
    const NodeKeyParts k = SplitNodeItemKey(nodeKey());
    const auto row = locate(dm_.tblNode, QStringLiteral("Node_Id"), QStringLiteral("Sign_id"), k.nodeId, k.signId);
    if (item && row) {
        if (k.signId == kUnsignedSignId || kv::sys::askYesNo(this, kMsgNodeSigned)) {
            TfmEditNodeProps& dialog = EditNodePropsDialog();
            dialog.Load(dm_, *row);
            if (dialog.exec() == QDialog::Accepted) {
                const kv::db::FieldValues values = dialog.Values();
                const QString signId = SaveNodeEdit(dm_, k.nodeId, k.signId, values);
                if (!signId.isEmpty()) {
                    item->setText(0, dialog.dbeNodeName->text());
                    // The new key goes in before onNodeSelected, which would otherwise look for
                    // the row under the old sign id.
                    item->setData(0, Qt::UserRole, NodeItemKey(k.nodeId, k.status, signId));
                    // A rename of the own node also updates the global name, which SetCaptions
                    // below falls back on.
                    if (k.nodeId == kv::core::CurrentNodeId) kv::core::CurrentNodeName = dialog.dbeNodeName->text();
                    onNodeSelected();
                }
            }
        }
    }
    SetCaptions();
}

void TfmNodeProps::SignNode() {
    QTreeWidgetItem* item = tvNode->currentItem();
    if (!item) return;
    // The signing dialog is shared, so each command sets the button text it needs before
    // prompting.
    signer_.btnSign->setText(QStringLiteral("Підписати"));
    if (!PromptSigner(signer_, SignPrompt::Execute)) return;
    // The prompt has been accepted by now; declining it ends the command before SignNodeInPlace is
    // reached.
    const NodeKeyParts k = SplitNodeItemKey(nodeKey());
    const QString signId = SignNodeInPlace(dm_, signer_, k.nodeId, k.signId);
    // Only the sign id part of the key changes. With the old one, the next selection of this item
    // would not find the row.
    if (!signId.isEmpty()) item->setData(0, Qt::UserRole, NodeItemKey(k.nodeId, k.status, signId));
}

void TfmNodeProps::NewAgent() {
    const NodeKeyParts k = SplitNodeItemKey(nodeKey());
    if (k.nodeId.isEmpty()) return;
    // The query returns no rows, but its record still has every column of Agent, so the new row
    // gets the table's layout without a list of fields here.
    QSqlRecord row = dm_.dbKVELOR.exec(QStringLiteral("select * from Agent where 0")).record();
    row.setValue(QStringLiteral("AGENT_ID"), QString::fromStdString(kv::crypto::GenerateRandomId(12)));
    row.setValue(QStringLiteral("SIGN_ID"), kUnsignedSignId);
    row.setValue(QStringLiteral("NODE_ID"), k.nodeId);
    row.setValue(QStringLiteral("PERS_DOC_TYPE"), QStringLiteral("1"));
    // The integrity pass selects current operators by HISTORY='0', so a new one starts with that
    // value.
    row.setValue(QStringLiteral("HISTORY"), QStringLiteral("0"));
    agentDialog_.NewOperator = true;
    // The tree is reloaded only after an accepted edit without SelfSignPending; StoredKey then
    // selects the operator just entered.
    if (agentDialog_.Edit(dm_, signer_, row, TfmEditAgent::Mode::New, true) == QDialog::Accepted && !agentDialog_.SelfSignPending)
        reloadAgents(agentDialog_.StoredKey());
}

// Edits the chosen operator, both for ChangeAgentProps and as a step of SignAgent. The result is
// also false when nothing is selected or the row is gone. Once the dialog has run it is true, even
// after a cancel, so changed alone tells whether the edit was accepted.
bool TfmNodeProps::changeAgent(bool& changed) {
    changed = false;
    const QString key = agentKey();
    if (key.isEmpty()) return false;
    bool keyPage = false;
    // A failed key check costs an extra warning and is passed on to the dialog through keyPage.
    if (!signer_.CheckAgentKey(key)) {
        if (!kv::sys::askYesNo(this, kMsgKeysMayBreak, kv::sys::MsgKind::Warning)) return false;
        keyPage = true;
    }
    const auto [agentId, signId] = SplitOperatorItemKey(key);
    const auto row = locate(dm_.tblAgent, QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID"), agentId, signId);
    if (!row) return false;
    // An unsigned row is edited in place. A signed one becomes a new version, after a second
    // question whose text depends on whether this is the main operator.
    TfmEditAgent::Mode mode = TfmEditAgent::Mode::InPlace;
    if (signId != kUnsignedSignId) {
        const QString why = agentId == kv::core::NodeAdmin ? kMsgMainSigned : kMsgAgentSigned;
        if (!kv::sys::askYesNo(this, why + QStringLiteral("\r") + kMsgChangeAgent)) return false;
        mode = TfmEditAgent::Mode::NewVersion;
    }
    if (agentDialog_.Edit(dm_, signer_, *row, mode, keyPage) == QDialog::Accepted && !agentDialog_.SelfSignPending) {
        changed = true;
        onNodeSelected();
        // onNodeSelected has just reloaded the tree with the main operator as its choice, so this
        // call comes second to move the selection to the edited one.
        reloadAgents(agentDialog_.StoredKey());
    }
    return true;
}

void TfmNodeProps::ChangeAgentProps() {
    bool changed = false;
    changeAgent(changed);
}

void TfmNodeProps::SignAgent() {
    QString key = agentKey();
    if (key.isEmpty()) return;
    if (!signer_.CheckAgentKey(key)) {
        if (!kv::sys::askYesNo(this, kMsgGenerateKeys, kv::sys::MsgKind::Warning)) return;
        bool changed = false;
        changeAgent(changed);
        // The edit may have given the operator another sign id, so the key read at the start is
        // replaced before it is split below.
        if (changed) key = agentDialog_.StoredKey();
    }
    signer_.btnSign->setText(QStringLiteral("Підписати"));
    if (!PromptSigner(signer_, SignPrompt::Shown)) return;
    const auto [agentId, signId] = SplitOperatorItemKey(key);
    const QString newId = SignAgentInPlace(dm_, signer_, agentId, signId);
    if (newId.isEmpty()) return;
    // The operator id and the new sign id joined together form the key of the signed version,
    // which is selected after the reload.
    reloadAgents(agentId + newId);
}

void TfmNodeProps::DeleteAgent() {
    const QString key = agentKey();
    const auto [agentId, signId] = SplitOperatorItemKey(key);
    // The main operator is refused here as well, not just through the disabled button.
    if (key.isEmpty() || agentId == kv::core::NodeAdmin) return;
    // The row supplies the name for the question; if it is gone, the command stops without asking.
    const auto row = locate(dm_.tblAgent, QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID"), agentId, signId);
    if (!row) return;
    const QString pib = kv::core::PibToText(row->value(QStringLiteral("PIB")).toString());
    if (!kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вилучити оператора ") + pib + QStringLiteral("?"))) return;
    // Caught here and not in guarded, so that a failed deletion appears as information instead of
    // an error, and the tree stays as it was.
    try {
        DeleteOperator(dm_, agentId, signId);
    } catch (const KvError& e) {
        kv::sys::showInfo(this, e.message());
        return;
    }
    // The deleted operator can no longer be selected, so the main one is. CurrentNodeId fits
    // because the delete button is enabled for operators of the own node only.
    kv::crypto::LoadNodeAgents(AgentTreeView, kv::crypto::GetAgentSource(), kv::core::CurrentNodeId, kv::core::NodeAdmin, 7);
    onAgentSelected();
}

void TfmNodeProps::SetAdmin() {
    const QString key = agentKey();
    const auto [agentId, signId] = SplitOperatorItemKey(key);
    if (key.isEmpty() || agentId == kv::core::NodeAdmin) return;
    if (!kv::sys::askYesNo(this, kMsgMakeMain)) return;
    signer_.btnSign->setText(QStringLiteral("Підписати"));
    // The candidate is handed to the signing dialog before the prompt, since this operator is the
    // one who must sign, as the question above says.
    signer_.PresetAgent = key;
    if (!PromptSigner(signer_, SignPrompt::Execute)) return;
    if (MakeMainOperator(dm_, signer_, agentId, signId).isEmpty()) return;
    // The node's current row changed too: its item points at the new version.
    if (QTreeWidgetItem* item = tvNode->currentItem(); item && SplitNodeItemKey(nodeKey()).nodeId == kv::core::CurrentNodeId) {
        QSqlQuery q = dm_.dbKVELOR.exec(QStringLiteral("select Sign_id from Node where Node_Id=:n and History='0' limit 1"),
                                        {{QStringLiteral("n"), kv::core::CurrentNodeId}});
        if (q.next()) item->setData(0, Qt::UserRole, NodeItemKey(kv::core::CurrentNodeId, QStringLiteral("0"), q.value(0).toString()));
    }
    onNodeSelected();
    // Runs after onNodeSelected so that its choice stands. The id alone is passed, because the
    // sign id in the old key may no longer be current.
    reloadAgents(agentId);
}

void RegisterNodesWindows() {
    kv::core::mainServices().createNodeProps = [](QWidget* parent) -> QWidget* {
        // The window keeps a reference to the signing dialog, so it cannot be built without one.
        if (!kv::crypto::fmMakeSign) throw KvError(QStringLiteral("Не створено вікно підписування даних"));
        return new TfmNodeProps(kv::core::RequireDataModule(), *kv::crypto::fmMakeSign, EditAgentDialog(), parent);
    };
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmEditAgent"), [] {
        // The dialog is created before the pass, which uses it for its repairs. Without a data
        // module the pass is skipped.
        TfmEditAgent& dialog = EditAgentDialog();
        if (kv::core::dmData) RunStartupIntegrityPass(*kv::core::dmData);
        return dialog.windowTitle();
    }});
    hooks.longLivedWindows.push_back({QStringLiteral("TfmEditNodeProps"), [] { return EditNodePropsDialog().windowTitle(); }});
    // The pointers are reset after the delete so that EditNodePropsDialog cannot return a
    // destroyed object.
    hooks.shutdown.push_back([] {
        delete fmEditAgent;
        fmEditAgent = nullptr;
        delete fmEditNodeProps;
        fmEditNodeProps = nullptr;
    });
}

} // namespace kv::hierarchy
