#pragma once
// The data path window "Контроль проходження даних": where every request version of the node
// stands on its way out (not signed, signed, in the package being composed, sent), with the
// commands that move versions along. An MDI child of the main window; at most one exists, held in
// fmDataPath while it is open.

#include "core/filters.h"
#include "core/listqueries.h"
#include "platform/db/listquery.h"
#include "requests/broadcasts.h"

#include <QMessageBox>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace kv::requests { class ListQueryModel; }

namespace kv::exchange::datapath {

class SelectionOrder;
struct PackOutFilter;

// What the window asks of the operator; tests set their own (empty: the real dialogs).
struct DataPathDialogs {
    // The signing dialog with its button captioned `caption`; true on OK with the operator loaded.
    std::function<bool(const QString& caption)> chooseSigner;
    // A question of the signature check (Yes, No, Abort, Yes to all).
    std::function<QMessageBox::StandardButton(const QString& text)> askBadSign;
};
DataPathDialogs& dataPathDialogs();

class TfmDataPath : public QWidget, public kv::requests::DataPathRefresh, public kv::core::DataPathLists {
    Q_OBJECT
public:
    explicit TfmDataPath(QWidget* parent = nullptr);
    ~TfmDataPath() override;

    // ---- refresh entry points
    void RefreshNotSigned(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime) override;
    void RefreshSigned(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime) override;
    void RefreshNewPack(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime) override;
    void UpdateRequestRekv(int schoolId, const QString& requestId) override;
    void RefreshSentPack(int packNum);
    // After a package was formed: the number of the next one.
    void NewPackNumberChanged(int newPackNumber);

    // ---- what the list builders read
    const kv::db::ListQuery* SentPackSchoolQuery() const override { return schools_[3].get(); }
    const kv::db::ListQuery* NewPackSchoolQuery() const override { return schools_[2].get(); }
    std::optional<int> CurrentSentPackNumber() const override;
    int NewPackNumber() const override;

    void UpdateMenuState();

    // ---- commands
    void SignCmd();
    void UnsignCmd();
    void AddCmd();
    void AddFromSentCmd();
    void RemoveCmd();
    void ClearCmd();
    void CheckCmd();
    void OpenRequestCmd();
    void OpenSchoolCmd(int page);
    void SelectAllRequests(int page);
    void SelectAllSchools(int page);
    void PrintConfirmation(bool students);
    void FormNewPackCmd();
    void FormSentPackCmd();
    void CheckSentPackCmd();
    void SchoolFilterCmd(int page);
    void RemoveSchoolFilterCmd(int page);
    void RequestFilterCmd(int page);
    void RemoveRequestFilterCmd(int page);
    void SentPackFilterCmd();
    void RemoveSentPackFilterCmd();

    // ---- state, for the commands and tests
    kv::db::ListQuery& SchoolList(int page) { return *schools_[page]; }
    kv::db::ListQuery& RequestList(int page) { return *requests_[page]; }
    kv::db::ListQuery& SentPackList() { return *qrySentPack; }
    int SchoolIdOf(int page) const { return schoolIds_[page]; }
    QList<int> SelectedRequests(int page) const;
    QList<int> SelectedSchools(int page) const;
    void SelectRequests(int page, const QList<int>& rows);
    void SelectSchools(int page, const QList<int>& rows);
    void SetCurrentSchool(int page, int row);
    void SetCurrentRequest(int page, int row);
    void SetCurrentSentPack(int row);
    const kv::core::TSchoolFilter* SchoolFilter(int page) const { return schoolFilters_[page].get(); }
    void SetSchoolFilter(int page, std::unique_ptr<kv::core::TSchoolFilter> filter);
    void SetRequestFilter(int page, std::unique_ptr<kv::core::TRequestFilter> filter);
    void SetPackOutFilter(const PackOutFilter* filter);

    // ---- components, named after the form's
    QTabWidget* pgcDataPath;
    QMenuBar* MainMenu;
    QMenu *MenuRequest, *PopupMenu, *popupSentPack, *PopupMenu1, *popupSchools;
    QAction *mnuSignRequest, *mnuUnsignRequest, *mnuAddIntoNewPack, *mnuRemoveRequestFromNewPack, *mnuCheckRequestSign,
        *mnuOpenRequest, *mnuSelectAll, *mnuPrintStud, *mnuPrintPupil;
    QAction *popSignRequest, *popUnsignRequest, *popAddIntoNewPack, *popRemoveRequestFromNewPack, *popCheckRequestSign,
        *popOpenRequest, *popSelectAll, *popupPrintStud, *popupPrintPupil;
    std::array<QLabel*, 4> lblSchools, lblRequests, lblAnketas;
    std::array<QTableView*, 4> gridSchools, gridRequests;
    std::array<QPlainTextEdit*, 4> memSchool, memRequest;
    std::array<QToolButton*, 4> sbSchoolFilter, sbSchoolUnfilter, sbRequestFilter, sbRequestUnfilter;
    std::array<QPushButton*, 4> btnOpenSchool, btnOpenRequest;
    QPushButton *btnSignNotSignedRequest, *btnAddSignedRequestIntoNewPack, *btnCancelRequestSign, *btnRemoveRequestFromNewPack,
        *btnCheckRequestSign, *bbtnClearNewPack, *bbtnCreateNewPack, *btnAddFromSentPack, *btnFormSentPack, *btnCheckSentPack,
        *btnClose;
    QGroupBox* gbNewPackContent;
    QTableView* gridSentPack;
    QLabel *labelPackFile, *labelPackAgent;
    QToolButton *sbFilterPack, *sbUnfilterPack;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void buildMenus();
    QWidget* buildPanes(int page, QWidget* parent);
    void reopenSchools(int page);
    void schoolChanged(int page);
    void requestChanged(int page);
    void sentPackChanged();
    void reloadRequests(int page);
    void syncGrid(QTableView* grid, const kv::db::ListQuery& q);
    void run(const std::function<void()>& command);
    int shownPage() const;

    std::array<std::unique_ptr<kv::db::ListQuery>, 4> schools_, requests_;
    std::unique_ptr<kv::db::ListQuery> qrySentPack, queryNoneSignedSchool, querySchoolList;
    std::array<kv::requests::ListQueryModel*, 4> schoolModels_, requestModels_;
    kv::requests::ListQueryModel* sentPackModel_;
    std::array<SelectionOrder*, 4> schoolOrder_, requestOrder_;
    std::array<std::unique_ptr<kv::core::TSchoolFilter>, 4> schoolFilters_;
    std::array<std::unique_ptr<kv::core::TRequestFilter>, 4> requestFilters_;
    std::array<int, 4> schoolIds_{-1, -1, -1, -1};
    QHash<QString, int> anketaCounts_;
    bool syncing_ = false;
    bool closing_ = false;
};

// The open window, nullptr while none is open.
extern TfmDataPath* fmDataPath;

// What "&Контроль проходження" makes when no window is open.
QWidget* CreateDataPath(QWidget* parent);
// Connects the window and the sent-package filter to the program (main menu, start-up table).
void RegisterDataPath();

} // namespace kv::exchange::datapath
