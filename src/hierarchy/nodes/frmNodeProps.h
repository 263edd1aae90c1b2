#pragma once
// "Вузли та оператори": every node this installation knows as a tree by ParentNode, the chosen
// node's requisites, its operators in three groups (main, signed, unsigned) and the chosen
// operator's requisites. The own node's operator edits the node, creates, edits, deletes and
// signs operators, signs nodes and makes an operator the node's main one.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::core { class TdmData; }
namespace kv::crypto { class TfmMakeSign; }

namespace kv::hierarchy {

class TfmEditAgent;

class TfmNodeProps : public QWidget {
    Q_OBJECT
public:
    TfmNodeProps(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, TfmEditAgent& agentDialog, QWidget* parent = nullptr);
    ~TfmNodeProps() override;

    // No parent: clears the tree and loads the roots; else the parent's children; then the
    // children of every item added, recursively. The own node's item is selected.
    void LoadNodes(QTreeWidgetItem* parent = nullptr);
    void SetCaptions();

    // The commands.
    void ChangeNodeProps();
    void SignNode();
    void NewAgent();
    void ChangeAgentProps();
    void DeleteAgent();
    void SignAgent();
    void SetAdmin();

    QLabel* lblNodeName = nullptr;
    QTreeWidget* tvNode = nullptr;
    QPlainTextEdit* memNodeProps = nullptr;
    QTreeWidget* AgentTreeView = nullptr;
    QPlainTextEdit* memAgentProps = nullptr;
    QPushButton *btnChangeNodeProps, *btnSign, *btnNewAgent, *btnChangeAgentProps, *btnDelAgent, *btnSignAgent, *btnSetAdmin,
        *btnClose;

private:
    void onNodeSelected();
    void onAgentSelected();
    void reloadAgents(const QString& selectKey);
    QString nodeKey() const;
    QString agentKey() const;
    // false: the command ends (the operator declined).
    bool changeAgent(bool& changedKey);

    kv::core::TdmData& dm_;
    kv::crypto::TfmMakeSign& signer_;
    TfmEditAgent& agentDialog_;
};

// The open window, if any (cleared when it closes).
extern TfmNodeProps* fmNodeProps;
// Registers the window with the main menu, the operator and node dialogs with the start-up.
void RegisterNodesWindows();

} // namespace kv::hierarchy
