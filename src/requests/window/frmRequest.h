#pragma once
// The window of one request: its requisites, its current questionnaires with the photo of the
// selected one, its status, and the history of its change blocks. An MDI child of the main window.

#include "core/filters.h"
#include "platform/db/listquery.h"
#include "requests/broadcasts.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"

#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace kv::requests {

class ListQueryModel;

// What a dragged questionnaire grid carries: the request its window shows.
inline const QString kAnketaGridMime = QStringLiteral("application/x-kvelor-anketa-grid");

class TfmRequest : public QWidget, public RequestWindowView {
    Q_OBJECT
public:
    // Takes the request id from OpeningRequestId() when `requestId` is empty.
    explicit TfmRequest(const QString& requestId = {}, QWidget* parent = nullptr);
    ~TfmRequest() override;

    // The refreshes other windows call.
    void RefreshRequestStatus(int schoolId, const QString& requestId);
    void RefreshRequestCont(const QString& requestId, const kv::db::ListQuery* source);
    void UpdateRequestRekv(int schoolId, const QString& requestId);
    void RefreshRequestCount(int schoolId);

    // RequestWindowView
    void NotifyRequestStatus(int schoolId, const QString& requestId) override { RefreshRequestStatus(schoolId, requestId); }
    void RefreshAllRequestCont(const QString& requestId, const kv::db::ListQuery* source) override { RefreshRequestCont(requestId, source); }
    void UpdateAllRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery*) override { UpdateRequestRekv(schoolId, requestId); }
    void RefreshAllRequestCount(int schoolId, const kv::db::ListQuery*) override { RefreshRequestCount(schoolId); }
    QString ShownRequestId() const override { return requestId_; }
    void ShowTicketColumns() override;
    bool HistoryQueryOpen() const override;
    void ShowHistoryAt(int updateId, const QDateTime& updateTime) override;
    QWidget* Widget() override { return this; }

    // State.
    const QString& RequestId() const { return requestId_; }
    int SchoolId() const { return schoolId_; }
    int Block() const { return block_; }
    const QDateTime& BlockTime() const { return blockTime_; }
    RequestStatus Status() const { return status_; }
    int Okr() const { return okr_.toInt(); }
    kv::db::ListQuery& AnketaList() { return *qrGetAnketa; }
    kv::db::ListQuery& HistoryList() { return *qrHistory; }
    kv::db::ListQuery& HistoryAnketaList() { return *qrHAnketa; }

    // Commands.
    void AddAnketaCmd();
    void ZminAnketaCmd();
    void DelAnketaCmd();
    void CopyCmd();
    void PasteCmd();
    void SelectAllCmd();
    void SortBy(int column);
    void SetRecycle(bool down);
    // Whether a drag carrying `mime` may be dropped here.
    bool AcceptsDrag(const QMimeData* mime) const;

    // Components, named after the form's.
    QPlainTextEdit* memRequestProps;
    QPushButton *btZmin, *btDel, *btSign, *buttonUnsign, *btAddAnketa, *btZminAnketa, *btDelAnketa, *btCancelUpdate,
        *btCancelAOper, *btClose;
    QToolButton *sbOpenZaklad, *sbPrintRequest, *spPreferences, *sbNonData, *sbAnketaFilter, *sbCancelAnketaFilter,
        *speedRecycle;
    QLabel *lblRequestStatus, *lblAnketa, *imgPhoto, *imgHistoryPhoto;
    QTabWidget* pgcRequest;
    QTableView *rxdbgAnketa, *rxdbgBlock, *rxdbgHistoryAnketa;
    QGroupBox *gbPhoto, *gbHistoryPhoto, *gbAnketa;
    QMenuBar* menuBar;
    QMenu *pmRequestOper, *pmDrag, *MenuTools, *MenuRequest, *MenuReports, *miOtherBases;
    QAction *popCopy, *popPaste, *popSelectAll, *mnuCopy, *mnuPaste, *mnuSelectAll, *mnuPhotoGallery, *popupPhotoGallery,
        *mnuSignRequest, *mnuUnsignRequest, *mnuIncludeToApdate, *popIncludeToApdate, *mnuNonData, *miSignRequest,
        *popUnsignRequest, *miZminRequest, *miDelRequest, *miAddAnketa, *miZminAnketa, *miDelAnketa, *miOpenZaklad,
        *miPrintRequest, *miImportText, *miExportText;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildForm();
    void buildMenus();
    void setAnketaColumns();
    void rebuildList(const QString& anketaId = {});
    void listChanged();
    void showCurrentPhoto();
    void updatePasteEnabled();
    void updateCancelledButton();
    void fillRekv();
    void enterHistory();
    void blockChanged();
    void historyAnketaChanged();
    void afterAnketaCommand();
    void closeWindow();
    QTableView* activeGrid() const;
    std::optional<VersionKey> selectedBlock() const;
    QList<int> selectedRows(QTableView* grid) const;
    void run(const std::function<void()>& command);

    QString requestId_;
    int schoolId_ = 0;
    int block_ = -1;
    QDateTime blockTime_;
    RequestStatus status_ = 0;
    QString okr_;
    std::optional<kv::core::TAnketaFilter> filter_;
    QString sortField_;
    QStringList savedListSql_;
    bool ticketColumns_ = false;
    bool closing_ = false;
    QPoint dragStart_;
    bool dragArmed_ = false;
    bool updatingGrid_ = false;  // a model reset is not the user moving

    std::unique_ptr<kv::db::ListQuery> qrGetAnketa, qrHistory, qrHAnketa;
    ListQueryModel *anketaModel_, *blockModel_, *hAnketaModel_;
};

// Registers the request window with OpenRequest (new windows go into the main window's MDI area)
// and the questionnaire editor as a long-lived window of the start-up.
void RegisterRequestWindowUi();

} // namespace kv::requests
