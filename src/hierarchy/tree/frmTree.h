/*
 * Declares one window class that joins a tree of nodes, a grid of requests and the panes under it,
 * together with the state saying which node and request are current. The rows come from five list
 * queries that the window owns, with table models built over such queries. Outside code reaches a
 * window through the RequestViewRefresh interface, whose calls end in the public refresh methods,
 * or through the accessors and the public components. The ids, filters and queries are separate
 * members, so a change of node or request has to keep them in step. The fmTree pointer names a
 * single window and does not reach the others.
 */
#pragma once
// The hierarchy tree window "Ієрархія даних": the tree of regions, ministries, districts,
// institution types, institutions, faculties and document types on the left; the requests of the
// chosen node on the right, with the questionnaires or the change-block history of the current
// request below them. An MDI child of the main window; several may be open, each with its own
// state and institution clipboard.

#include "core/filters.h"
#include "hierarchy/tree/treenode.h"
#include "platform/db/listquery.h"
#include "requests/broadcasts.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"

#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::requests { class ListQueryModel; }
namespace kv::requests::filters { class TfmSearchRequest; }

namespace kv::hierarchy {

class RequestListModel;

// QWidget has to stay the first base: Qt's moc requires the QObject-derived class at the head of
// the list, with plain interfaces after it.
class TfmTree : public QWidget, public kv::requests::RequestViewRefresh {
    Q_OBJECT
public:
    explicit TfmTree(QWidget* parent = nullptr);
    // Has to be defined where TfmSearchRequest is a complete type. The class is only
    // forward-declared here, and the unique_ptr in ownFilterDialog_ cannot delete an incomplete
    // type.
    ~TfmTree() override;

    // ---- refresh entry points
    void UpdateRequestStatus(int schoolId, const QString& requestId);
    void RefreshRequestCount(int schoolId, const kv::db::ListQuery* query);
    void RefreshRequestCont(const QString& requestId, const kv::db::ListQuery* query);
    void UpdateRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* query);
    // Tells a holder of the interface that this view is the tree. The four overrides below only
    // forward to the window's own methods under other names, so a change in refresh behaviour
    // belongs in those methods and then serves both routes.
    kv::requests::RequestViewKind ViewKind() const override { return kv::requests::RequestViewKind::Tree; }
    void NotifyRequestStatus(int schoolId, const QString& requestId) override { UpdateRequestStatus(schoolId, requestId); }
    void RefreshAllRequestCont(const QString& id, const kv::db::ListQuery* q) override { RefreshRequestCont(id, q); }
    void UpdateAllRequestRekv(int schoolId, const QString& id, const kv::db::ListQuery* q) override { UpdateRequestRekv(schoolId, id, q); }
    void RefreshAllRequestCount(int schoolId, const kv::db::ListQuery* q) override { RefreshRequestCount(schoolId, q); }

    // ---- the tree
    void ExpandNode(QTreeWidgetItem* node);
    void CollapseNode(QTreeWidgetItem* node);
    void tvTreeChange();
    // Hands out a pointer, not a copy. Do not keep it across anything that may remove the node,
    // such as collapsing a branch; copy the record instead.
    const TTreeNodeRec* NodeRec(QTreeWidgetItem* node) const;
    QTreeWidgetItem* ChosenNode() const;
    void ChooseNode(QTreeWidgetItem* node);
    QString DodUmova();
    void popupTreePopup();  // the enabling done when the tree's pop-up opens
    void CopySchool();
    void PasteSchoolCmd();
    bool HasCopiedSchool() const { return schoolClipboard_.has_value(); }

    // ---- the request list and the lower pane
    void RebuildRequestList(const QString& line5, const QString& stayOn = {});
    void requestRowChanged();
    void SetRequestMenu(kv::requests::RequestStatus status);
    void requestPopupShown();
    QList<int> SelectedRequestRows() const;
    void SelectRequestRows(const QList<int>& rows);
    void SortRequestsBy(int column);
    void SetSignFilter(int index);
    void SetSendFilter(int index);
    void ShowLowerPane(bool shown);
    void ShowHistory(bool down);
    bool AcceptsDrag(const QMimeData* mime) const;

    // ---- commands
    void OpenRequestCmd();
    void AddRequestCmd();
    void SignCmd();
    void UnsignCmd();
    void IncludeToUpdateCmd();
    void ResignCmd();
    void CheckSignCmd();
    void PrivilegeFixCmd();
    void SearchCmd();
    void PrintCmd();
    void AddAnketaCmd();
    void ZminAnketaCmd();
    void DelAnketaCmd();
    void ImportTextCmd();
    void ExportTextCmd();
    void PasteAnketasCmd();
    void CopyAnketasCmd();

    // ---- state
    int CurSchoolId() const { return curSchoolId_; }
    const QString& CurFacultyId() const { return curFacultyId_; }
    const QString& CurRequestId() const { return curRequestId_; }
    int CurUpdateId() const { return curUpdateId_; }
    const QDateTime& CurUpdateTime() const { return curUpdateTime_; }
    kv::requests::RequestStatus CurStatus() const { return curStatus_; }
    const QString& CurRequestOkr() const { return curRequestOkr_; }
    // Null when no request filter is set. The window keeps ownership, and the pointer dies as soon
    // as requestFilter_ is replaced or reset.
    const kv::core::TRequestFilter* RequestFilter() const { return requestFilter_.get(); }
    // These accessors dereference their pointers unchecked, so they may be called only once the
    // queries and the model exist.
    kv::db::ListQuery& RequestList() { return *qryGetRequest; }
    kv::db::ListQuery& AnketaList() { return *qryGetAnketa; }
    kv::db::ListQuery& HistoryList() { return *qryHistory; }
    kv::db::ListQuery& HistoryAnketaList() { return *qryHistoryAnketa; }
    kv::db::ListQuery& SearchList() { return *querySearch; }
    RequestListModel& RequestModel() { return *requestModel_; }

    // ---- components, named after the form's
    QTreeWidget* tvTree;
    QTableView *rxdbgRequest, *rxdbgAnketa, *rxdbgBlock, *rxdbgHistoryAnketa;
    QGroupBox *gbRequest, *gbAnketa, *gbBlocks, *gbHistoryAnketa, *gbPhoto, *gbHistoryPhoto, *gbRekv;
    QLabel *lblZaklad, *lblRequest, *labelAnketaCount, *lblStatus, *imgPhoto, *imgHistoryPhoto;
    QWidget* pnlHeader;
    QPlainTextEdit* memRequestProps;
    QComboBox *cbFilterSign, *cbFilterSending;
    QToolButton *sbRequestFilter, *sbCancelRequestFilter, *sbAnketaFilter, *sbCancelAnketaFilter, *sbShowTree, *sbRequestList,
        *sbAnketa, *sbShowHistory, *sbPrintRequest, *sbNonData;
    QPushButton *buttonOpenRequest, *buttonAddRequest, *btnEditRequest, *btnAddAnketa, *btnEditAnketa, *btnDelAnketa,
        *btnCancelBlock, *btnCancelAOper;
    QStackedWidget* pgcAnketa;
    QMenuBar* MainMenu1;
    QMenu *MenuTools, *MenuRequest, *menuReport, *pmRequestOper, *popupTree, *pmDrag, *miOtherBases;
    QAction *mnuSearch, *mnuPhotoGallery, *mnuUnsignRequest, *mnuSignRequest, *mnuCheckSign, *mnuResignRequest, *mnuOpenRequest,
        *mnuAddRequest, *mnuEditRequest, *mnuDelRequest, *mnuSelectAll, *mnuIncludeToApdate, *mniUpdatePrivileg, *mnuNonData;
    // Many of these commands also have a field in the mnu group above. Where the two are separate
    // QAction objects, enabling or disabling one leaves its twin unchanged, so both need setting.
    QAction *popUnsignRequest, *popSignRequest, *popCheckSign, *popResignRequest, *popOpenRequest, *popAddRequest,
        *popEditRequest, *popDelRequest, *popSelectAll, *popIncludeToApdate, *popUpdatePrivileg, *miAddAnketa, *miZminAnketa,
        *miPrintRequest, *popupPhotoGallery, *miImportText, *miExportText, *popCopy, *popPaste;
    QAction *popupRegionSchool, *popupDistrSchool, *popupStatisticPtu, *popBlankReport, *popupCopySchool, *popupPasteSchool;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Sees only the events of objects on which this window was installed as a filter. Returning
    // true stops an event there; false lets the watched object handle it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void buildMenus();
    void connectAll();
    void setAnketaColumns();
    void refreshRequestState();
    void rebuildAnketaList();
    void anketaRowChanged();
    void blockChanged();
    void historyAnketaChanged();
    void updateHeader();
    void updateHeaderVisibility();
    void toggleTree(bool shown);
    void toggleRequestList(bool shown);
    void rebuildOnChosenNode();
    void reloadAnketaModel();
    void reloadRequestModel();
    void prepareFilterDialog(kv::requests::filters::TfmSearchRequest& dialog) const;
    // The member pointer chooses which setter of the search dialog gets the index, so one body can
    // serve several combo boxes. The applied index comes by reference, which lets the method
    // update the caller's stored value.
    void applyQuickFilter(int index, int& applied, QComboBox* box, void (kv::requests::filters::TfmSearchRequest::*set)(int));
    kv::requests::filters::TfmSearchRequest& filterDialog();
    QTreeWidgetItem* addChild(QTreeWidgetItem* parent, const TreeChild& child);
    void removeChildren(QTreeWidgetItem* node);
    Subordination subordinationOf(QTreeWidgetItem* node) const;
    kv::requests::VersionKey currentBlock() const;
    // Returned by value, so the record stays usable after a command rebuilds the list; the empty
    // optional has to be checked before use.
    std::optional<QSqlRecord> currentRequestRow() const;
    void forEachSelected(const QString& caption, const QString& action, const std::function<void(const QSqlRecord&)>& f);
    void resignRow(const QSqlRecord& row);
    void run(const std::function<void()>& command);
    void afterAnketaCommand();

    // -1 means no school yet, so test for it before using the number as a key.
    int curSchoolId_ = -1;
    QString curFacultyId_;
    qint16 curOkr_ = -1;
    // Absence is the "no filter" state for both filters: a null pointer here, an empty optional
    // below.
    std::unique_ptr<kv::core::TRequestFilter> requestFilter_;
    std::optional<kv::core::TAnketaFilter> anketaFilter_;
    QString requestSortField_;
    int signFilterIndex_ = 0, sendFilterIndex_ = 0;
    QString curRequestId_;
    int curUpdateId_ = -1;
    QDateTime curUpdateTime_;
    kv::requests::RequestStatus curStatus_ = -1;
    QString curRequestOkr_;
    std::optional<TTreeNodeRec> lastSchoolRec_;
    // Holds a record of its own rather than a tree item, so what was copied does not depend on
    // that item staying in the tree. Being a member, it is not shared with other tree windows.
    std::optional<TTreeNodeRec> schoolClipboard_;
    int savedTreeWidth_ = 250;
    // A negative height cannot be a real one, so -1 marks that none has been saved; the tree width
    // starts from a usable 250 instead.
    int savedRequestHeight_ = -1;
    // Nothing in the type resets this flag or the two after it. Code that raises one for the
    // length of an operation must lower it on every way out, exceptions included.
    bool updatingGrid_ = false;
    bool closing_ = false;
    bool inNodeChange_ = false;
    QPoint dragStart_;
    // Needed beside dragStart_, because a default QPoint is (0,0), which is also a possible mouse
    // position and cannot mean "no drag".
    bool dragArmed_ = false;
    std::unique_ptr<kv::requests::filters::TfmSearchRequest> ownFilterDialog_;

    QSplitter *splitMain_, *splitRight_;
    // Members are destroyed before the QWidget base deletes its child objects. A model that is a
    // child of this window and refers to one of these queries therefore outlives it briefly and
    // must not read it while being destroyed.
    std::unique_ptr<kv::db::ListQuery> qryGetRequest, qryGetAnketa, qryHistory, qryHistoryAnketa, querySearch;
    RequestListModel* requestModel_;
    kv::requests::ListQueryModel *anketaModel_, *blockModel_, *hAnketaModel_;
};

// The tree window created last; nullptr when none (cleared when that window closes).
extern TfmTree* fmTree;

// A new tree window: what the main window's "Ієрархія даних" makes.
QWidget* CreateTree(QWidget* parent);

} // namespace kv::hierarchy
