#pragma once
// "Навчальні заклади": the institutions of the node's database above, the requests of the chosen
// institution below, each with its requisites beside the grid. An MDI child; every call of
// OpenZakladList makes a new one.

#include "core/filters.h"
#include "platform/db/listquery.h"
#include "requests/broadcasts.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace kv::requests { class ListQueryModel; }

namespace kv::hierarchy {

// The start position OpenZakladList hands the window it makes.
extern int StartSchoolId;       // -1 = none; read once while the window is made, then -1 again
extern QString StartRequestId;  // at most 12 characters; handed to every reload after an institution change

// What "Імпорт закладів" asks outside the window; tests answer it.
struct ZakladListHooks {
    // The archive the operator chose, empty on Cancel (default: the open dialog).
    std::function<QString(QWidget* parent)> chooseRegistryArchive;
    // Shows the registry import on the unpack folder; true on OK (default: the run's import dialog).
    std::function<bool(QWidget* parent, const QString& folder)> runRegistryImport;
};
ZakladListHooks& zakladListHooks();

class TfmZakladList : public QWidget, public kv::requests::RequestViewRefresh {
    Q_OBJECT
public:
    explicit TfmZakladList(QWidget* parent = nullptr);
    ~TfmZakladList() override;

    int SchoolId = -1;
    const kv::core::TSchoolFilter* SchoolFilter() const { return schoolFilter_.get(); }
    const kv::core::TRequestFilter* RequestFilter() const { return requestFilter_.get(); }
    kv::db::ListQuery& ZakladList() { return *qryGetZaklad; }
    kv::db::ListQuery& RequestList() { return *qryGetRequest; }
    kv::requests::ListQueryModel& RequestModel() { return *requestModel_; }

    // ---- refresh entry points
    void dsGetRequestDataChange();
    void RefreshRequestStatus(const QString& requestId, int schoolId);
    void RefreshRequestCount(int schoolId, const kv::db::ListQuery* query);
    void UpdateRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* query);
    kv::requests::RequestViewKind ViewKind() const override { return kv::requests::RequestViewKind::ZakladList; }
    void NotifyRequestStatus(int schoolId, const QString& requestId) override { RefreshRequestStatus(requestId, schoolId); }
    void RefreshAllRequestCont(const QString& requestId, const kv::db::ListQuery* query) override;
    void UpdateAllRequestRekv(int schoolId, const QString& id, const kv::db::ListQuery* q) override { UpdateRequestRekv(schoolId, id, q); }
    void RefreshAllRequestCount(int schoolId, const kv::db::ListQuery* q) override { RefreshRequestCount(schoolId, q); }

    // ---- row changes and lists
    void ZakladRowChanged();
    void RebuildZakladList();
    void ChooseZakladRow(int row);
    void ChooseRequestRow(int row);

    // ---- commands
    void OpenRequestCmd();
    void NewRequestCmd();
    void EditRequestCmd();
    void DelRequestCmd();
    void SignRequestCmd();
    void ChangeRequestCmd();
    void ChooseRequestFilter();
    void RemoveRequestFilter();
    void DelZakladCmd();
    void ImportZakladCmd();
    void StructCmd();

    // ---- components, named after the form's
    QGroupBox *gbZaklad, *gbZakladRekv, *gbRequest, *gbRequestRekv;
    QTableView *grdZaklad, *grdRequest;
    QPlainTextEdit *memZaklad, *memRequest;
    QToolButton *sbFilter, *sbNoFilter, *sbRequestFilter, *sbNoRequestFilter;
    QPushButton *btnImport, *btnStruct, *btnDelZaklad, *btnNewRequest, *btnDelRequest, *btnOpenRequest, *btnSignRequest,
        *btnEditRequest, *btnChangeRequest, *btnClose;
    QLabel *lblStatus, *lblAnketaCount;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void connectAll();
    void reloadRequests(const QString& stayOn);
    void reloadZakladModel();
    void reloadRequestModel();
    void afterRequestCommand();
    std::optional<QSqlRecord> currentRequest() const;
    void run(const std::function<void()>& command);

    std::unique_ptr<kv::core::TSchoolFilter> schoolFilter_;
    std::unique_ptr<kv::core::TRequestFilter> requestFilter_;
    std::unique_ptr<kv::db::ListQuery> qryGetZaklad, qryGetRequest;
    kv::requests::ListQueryModel *zakladModel_, *requestModel_;
    bool updatingGrid_ = false;
    bool closing_ = false;
};

// A new list positioned on the institution (-1: the first) and, when among its requests, on the
// request; nullptr after "Навчальний заклад не знайдено!" for an institution without a School row.
TfmZakladList* OpenZakladList(int schoolId, const QString& requestId);

// Connects the main menu's "&Навчальні заклади", the request window's "Відкрити заклад" and the
// structure dialog to the rest of the program.
void RegisterZakladWindows();

} // namespace kv::hierarchy
