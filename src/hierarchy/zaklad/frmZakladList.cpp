/*
 * Shows the institutions in an upper grid and the requests of the chosen one in a lower grid, each
 * grid over a ListQuery whose current row is the selection. A new institution row goes through
 * ZakladRowChanged, which sets SchoolId, rebuilds the requests and ends in dsGetRequestDataChange,
 * which fills the request's details and buttons. After a query is reopened its model has to be
 * reloaded, with updatingGrid_ set so that the grid's own signals are not taken for a choice. User
 * commands go through run, which shows exceptions as messages. Once closing_ is set, the refresh
 * calls from other windows do nothing.
 */
#include "hierarchy/zaklad/frmZakladList.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/mainservices.h"
#include "core/mainwindow.h"
#include "core/util.h"
#include "crypto/records/sign_requests.h"
#include "hierarchy/frmImportZaklad.h"
#include "hierarchy/schoolfilter.h"
#include "hierarchy/zaklad/frmZakladStruct.h"
#include "hierarchy/zakladrekv.h"
#include "hierarchy/zaklad/zakladops.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/changeblocks.h"
#include "requests/filters/frmSearchRequest.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"
#include "requests/window/listquerymodel.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::hierarchy {

// The next window starts on this institution; -1 means no wish. The constructor uses the value
// once and sets it back to -1.
int StartSchoolId = -1;
// Unlike the institution number this is not cleared after use: ZakladRowChanged passes it on at
// each change of institution, until OpenZakladList sets another.
QString StartRequestId;

namespace flt = kv::requests::filters;
using kv::core::dmData;

// An empty hook means that the window uses its own dialog for that step.
ZakladListHooks& zakladListHooks() {
    static ZakladListHooks hooks;
    return hooks;
}

namespace {

QToolButton* speedButton(const QString& text, const QString& hint) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    return b;
}

QPlainTextEdit* memo(const char* name) {
    auto* m = new QPlainTextEdit;
    m->setObjectName(QLatin1String(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

// A list row with its dates as dates again (the list keeps the stored ISO text), so the caption
// shows them as the rest of the program does.
QSqlRecord withDates(QSqlRecord row) {
    for (const char* field : {"Certificated", "Termin"}) {
        const int i = row.indexOf(QLatin1String(field));
        // A list without the field, or a NULL date, is left alone.
        if (i < 0 || row.isNull(i)) continue;
        // The first ten characters are the date part: "2024-05-17T00:00:00" gives 2024-05-17. Text
        // that is not a date stays as it was. The record was passed by value, so the list's own
        // row does not change.
        const QDate d = QDate::fromString(row.value(i).toString().left(10), Qt::ISODate);
        if (d.isValid()) row.setValue(i, d);
    }
    return row;
}

// An empty result means that the user cancelled, and ImportZakladCmd then stops.
QString chooseArchive(QWidget* parent) {
    if (zakladListHooks().chooseRegistryArchive) return zakladListHooks().chooseRegistryArchive(parent);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Пакет з навчальними закладами (*.zip)"));
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// True only when the import was accepted; the caller rebuilds the list on that answer alone.
bool runImport(QWidget* parent, const QString& folder) {
    if (zakladListHooks().runRegistryImport) return zakladListHooks().runRegistryImport(parent, folder);
    TfmImportZaklad& dialog = ImportZakladDialog(*dmData);
    dialog.DatabaseName = folder;
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

TfmZakladList::TfmZakladList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fmZakladList"));
    setWindowTitle(QStringLiteral("Навчальні заклади"));
    auto& db = dmData->dbKVELOR;
    // The statement is kept in three lines: the select with its where, an empty line, and the
    // order. A condition put into the middle line must therefore begin with "and".
    qryGetZaklad = std::make_unique<kv::db::ListQuery>(
        db, QStringList{QStringLiteral("Select * from School where history='0'"), QString(), QStringLiteral("order by nname collate CP1251")},
        QStringLiteral("qryGetZaklad"));
    // Nine lines, of which only the first and the last are filled here. The institution and the
    // filter come in with BuildRequestSQL each time the requests are reloaded.
    QStringList requestLines(9);
    requestLines[0] = QStringLiteral("Select distinct r.* from Request r");
    requestLines[8] = QStringLiteral("order by certificated,faculty_id,okr");
    qryGetRequest = std::make_unique<kv::db::ListQuery>(db, requestLines, QStringLiteral("qryGetRequest"));
    // The order matters: the models made in buildForm refer to the two queries above, and
    // connectAll needs the selection models, which exist only after the grids have got their
    // models.
    buildForm();
    connectAll();

    kv::core::RebuildQueryFilter(0, *qryGetZaklad, nullptr, 1);
    // The query is moved to the wanted row before the model is reloaded, because the reload
    // selects whatever row the query stands on.
    if (StartSchoolId != -1) qryGetZaklad->locate(QStringLiteral("School_id"), StartSchoolId);
    StartSchoolId = -1;
    reloadZakladModel();
    // The selection signal was held back during the reload, so the details are filled by this
    // direct call. Going through run, an error here is shown as a message and the window still
    // opens.
    run([this] { ZakladRowChanged(); });
}

TfmZakladList::~TfmZakladList() {
    // The models are taken off the grids and deleted by hand because they have no parent and refer
    // to the queries. The queries are members and are destroyed right after this body, while the
    // grids, being child widgets, go only later in the base destructor.
    closing_ = true;
    for (QTableView* g : {grdZaklad, grdRequest}) g->setModel(nullptr);
    delete zakladModel_;
    delete requestModel_;
}

void TfmZakladList::buildForm() {
    resize(860, 640);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    auto* split = new QSplitter(Qt::Vertical);

    // ---- institutions
    auto* upper = new QWidget;
    auto* ul = new QVBoxLayout(upper);
    ul->setContentsMargins(0, 0, 0, 0);
    auto* ub = new QHBoxLayout;
    std::tie(sbFilter, sbNoFilter) = MakeFilterButtons(this);
    btnImport = button(QStringLiteral("Імпорт закладів"), "btnImport");
    btnStruct = button(QStringLiteral("Структура закладу"), "btnStruct");
    btnDelZaklad = button(QStringLiteral("Вилучити заклад"), "btnDelZaklad");
    ub->addWidget(sbFilter);
    ub->addWidget(sbNoFilter);
    ub->addStretch();
    for (QPushButton* b : {btnImport, btnStruct, btnDelZaklad}) ub->addWidget(b);
    ul->addLayout(ub);
    auto* uRow = new QHBoxLayout;
    gbZaklad = new QGroupBox(QStringLiteral("Навчальні заклади"));
    grdZaklad = new QTableView;
    grdZaklad->setObjectName(QStringLiteral("grdZaklad"));
    SetupSchoolGrid(grdZaklad);
    // The model gets no parent; the destructor deletes it.
    zakladModel_ = new kv::requests::ListQueryModel(*qryGetZaklad);
    zakladModel_->setColumns({{QStringLiteral("Nname"), QStringLiteral("Назва"), {}, {}}});
    grdZaklad->setModel(zakladModel_);
    (new QVBoxLayout(gbZaklad))->addWidget(grdZaklad);
    gbZakladRekv = new QGroupBox(QStringLiteral("Реквізити закладу"));
    memZaklad = memo("memZaklad");
    (new QVBoxLayout(gbZakladRekv))->addWidget(memZaklad);
    uRow->addWidget(gbZaklad, 1);
    uRow->addWidget(gbZakladRekv, 1);
    ul->addLayout(uRow, 1);
    split->addWidget(upper);

    // ---- requests
    auto* lower = new QWidget;
    auto* ll = new QVBoxLayout(lower);
    ll->setContentsMargins(0, 0, 0, 0);
    auto* lb = new QHBoxLayout;
    sbRequestFilter = speedButton(QStringLiteral("Ф"), QStringLiteral("Фільтрування заявок"));
    sbNoRequestFilter = speedButton(QStringLiteral("×"), QStringLiteral("Зняти фільтр"));
    // There is no filter to remove yet; ChooseRequestFilter enables the button.
    sbNoRequestFilter->setEnabled(false);
    btnNewRequest = button(QStringLiteral("Нова заявка"), "btnNewRequest");
    btnNewRequest->setEnabled(false);
    btnDelRequest = button(QStringLiteral("Вилучити заявку"), "btnDelRequest");
    btnOpenRequest = button(QStringLiteral("Відкрити заявку"), "btnOpenRequest");
    btnSignRequest = button(QStringLiteral("Підписати заявку"), "btnSignRequest");
    btnEditRequest = button(QStringLiteral("Змінити реквізити"), "btnEditRequest");
    btnChangeRequest = button(QStringLiteral("Змінити заявку"), "btnChangeRequest");
    lb->addWidget(sbRequestFilter);
    lb->addWidget(sbNoRequestFilter);
    lb->addStretch();
    for (QPushButton* b : {btnNewRequest, btnDelRequest, btnOpenRequest, btnSignRequest, btnEditRequest, btnChangeRequest})
        lb->addWidget(b);
    ll->addLayout(lb);
    auto* lRow = new QHBoxLayout;
    gbRequest = new QGroupBox(QStringLiteral("Заявки"));
    grdRequest = new QTableView;
    grdRequest->setObjectName(QStringLiteral("grdRequest"));
    SetupSchoolGrid(grdRequest);
    grdRequest->verticalHeader()->setDefaultSectionSize(20);
    requestModel_ = new kv::requests::ListQueryModel(*qryGetRequest);
    // Both texts are computed from the row by the functions given here. The operation is cut to 2
    // characters and the caption to 255.
    requestModel_->setColumns({
        {QStringLiteral("OperName"), QStringLiteral("Оп."),
         [](const QSqlRecord& r) { return kv::core::OperAbbr(r.value("Oper").toInt(), r.value("Update_id").toInt()).left(2); }, {}},
        {QStringLiteral("RequestName"), QStringLiteral("Заявка"),
         [](const QSqlRecord& r) { return kv::requests::GetRequestCaption(withDates(r), false).left(255); }, {}},
    });
    grdRequest->setModel(requestModel_);
    // The width of three wide letters leaves room around the two-letter abbreviation.
    grdRequest->setColumnWidth(0, grdRequest->fontMetrics().horizontalAdvance(QStringLiteral("WWW")));
    (new QVBoxLayout(gbRequest))->addWidget(grdRequest);
    gbRequestRekv = new QGroupBox(QStringLiteral("Реквізити заявки"));
    memRequest = memo("memRequest");
    (new QVBoxLayout(gbRequestRekv))->addWidget(memRequest);
    lRow->addWidget(gbRequest, 1);
    lRow->addWidget(gbRequestRekv, 1);
    ll->addLayout(lRow, 1);
    split->addWidget(lower);
    main->addWidget(split, 1);

    // ---- bottom bar
    auto* bottom = new QHBoxLayout;
    lblStatus = new QLabel(QStringLiteral("--"));
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    lblAnketaCount = new QLabel(QStringLiteral("Анкет"));
    btnClose = button(QStringLiteral("Закрити"), "btnClose");
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(lblAnketaCount);
    bottom->addSpacing(20);
    bottom->addWidget(btnClose);
    main->addLayout(bottom);
}

void TfmZakladList::connectAll() {
    // These connections belong to the grid's present selection model. Setting another model on the
    // grid would create a new one, and row changes would no longer arrive here.
    connect(grdZaklad->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        // Changes made by a reload are ignored, and a row beyond the query's end is refused. The
        // query must be moved before ZakladRowChanged, which reads the current row from it.
        if (updatingGrid_ || !now.isValid() || now.row() >= qryGetZaklad->rowCount()) return;
        qryGetZaklad->setCurrentIndex(now.row());
        run([this] { ZakladRowChanged(); });
    });
    connect(grdRequest->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_ || !now.isValid() || now.row() >= qryGetRequest->rowCount()) return;
        qryGetRequest->setCurrentIndex(now.row());
        // Choosing a request changes only its details, so nothing is queried again for the list.
        run([this] { dsGetRequestDataChange(); });
    });
    connect(grdRequest, &QTableView::doubleClicked, this, [this] { run([this] { OpenRequestCmd(); }); });
    // The grid's Enter key is handled in eventFilter.
    grdRequest->installEventFilter(this);
    connect(sbFilter, &QToolButton::clicked, this, [this] {
        run([this] {
            // After a cancelled choice the old list and filter stay as they are.
            if (!ChooseSchoolFilter(this, schoolFilter_, *qryGetZaklad, 1, sbNoFilter)) return;
            reloadZakladModel();
            ZakladRowChanged();
        });
    });
    connect(sbNoFilter, &QToolButton::clicked, this, [this] {
        run([this] {
            RemoveSchoolFilter(schoolFilter_, *qryGetZaklad, 1, sbNoFilter);
            reloadZakladModel();
            ZakladRowChanged();
        });
    });
    connect(sbRequestFilter, &QToolButton::clicked, this, [this] { run([this] { ChooseRequestFilter(); }); });
    connect(sbNoRequestFilter, &QToolButton::clicked, this, [this] { run([this] { RemoveRequestFilter(); }); });
    connect(btnImport, &QPushButton::clicked, this, [this] { run([this] { ImportZakladCmd(); }); });
    connect(btnStruct, &QPushButton::clicked, this, [this] { run([this] { StructCmd(); }); });
    connect(btnDelZaklad, &QPushButton::clicked, this, [this] { run([this] { DelZakladCmd(); }); });
    connect(btnOpenRequest, &QPushButton::clicked, this, [this] { run([this] { OpenRequestCmd(); }); });
    connect(btnNewRequest, &QPushButton::clicked, this, [this] { run([this] { NewRequestCmd(); }); });
    connect(btnEditRequest, &QPushButton::clicked, this, [this] { run([this] { EditRequestCmd(); }); });
    connect(btnDelRequest, &QPushButton::clicked, this, [this] { run([this] { DelRequestCmd(); }); });
    connect(btnSignRequest, &QPushButton::clicked, this, [this] { run([this] { SignRequestCmd(); }); });
    connect(btnChangeRequest, &QPushButton::clicked, this, [this] { run([this] { ChangeRequestCmd(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] {
        // Inside an MDI area the frame around the window is closed, so that it goes together with
        // its content; standing alone the window closes itself.
        if (auto* sub = parentWidget(); sub && sub->inherits("QMdiSubWindow")) sub->close();
        else close();
    });
}

void TfmZakladList::run(const std::function<void()>& command) {
    // No standard exception may leave a Qt slot, so each one ends here as a message. The rest of
    // the command after the throw is skipped, including any refresh it had still to do.
    try {
        command();
    } catch (const std::exception& e) {
        kv::sys::showError(this, QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- lists

void TfmZakladList::reloadZakladModel() {
    // Without the flag, selecting the row below would run ZakladRowChanged through the signal and
    // rebuild the requests once more. The caller therefore has to refresh the details itself. An
    // empty list has the index -1 and selects nothing.
    updatingGrid_ = true;
    zakladModel_->reload();
    if (qryGetZaklad->currentIndex() >= 0) grdZaklad->setCurrentIndex(zakladModel_->index(qryGetZaklad->currentIndex(), 0));
    updatingGrid_ = false;
}

void TfmZakladList::reloadRequestModel() {
    // The same rule holds here: while the flag is set, row changes do not reach
    // dsGetRequestDataChange.
    updatingGrid_ = true;
    requestModel_->reload();
    if (qryGetRequest->currentIndex() >= 0) grdRequest->setCurrentIndex(requestModel_->index(qryGetRequest->currentIndex(), 0));
    updatingGrid_ = false;
}

// Reopens the requests for SchoolId and the current filter, so both must be set before the call.
// The details are not refreshed here: each caller follows with dsGetRequestDataChange.
void TfmZakladList::reloadRequests(const QString& stayOn) {
    if (SchoolId == -1) {
        // No institution: no requests (the builder would list every institution's).
        qryGetRequest->close();
    } else {
        kv::core::BuildRequestSQL(stayOn, SchoolId, *qryGetRequest, requestFilter_.get(), true, QString(), QString(), QString());
    }
    reloadRequestModel();
    kv::core::ShowAnketaCount(*qryGetRequest, lblAnketaCount);
}

void TfmZakladList::RebuildZakladList() {
    // The filter chosen earlier is applied again, so a deletion or an import does not widen the
    // list.
    kv::core::RebuildQueryFilter(0, *qryGetZaklad, schoolFilter_.get(), 1);
    reloadZakladModel();
    ZakladRowChanged();
}

// The row is chosen through the grid, so the selection signal does the same work as a click.
// Choosing the row that is already current sends no signal and changes nothing.
void TfmZakladList::ChooseZakladRow(int row) { grdZaklad->setCurrentIndex(zakladModel_->index(row, 0)); }
void TfmZakladList::ChooseRequestRow(int row) { grdRequest->setCurrentIndex(requestModel_->index(row, 0)); }

void TfmZakladList::ZakladRowChanged() {
    if (closing_) return;
    memZaklad->clear();
    const auto row = qryGetZaklad->current();
    if (row) {
        // SchoolId is set before reloadRequests, which decides by it whose requests to read. With
        // no row it becomes -1 and the request list is closed.
        SchoolId = row->value("School_id").toInt();
        memZaklad->setPlainText(ZakladRekvText(*row));
    } else {
        SchoolId = -1;
    }
    // These commands need an institution but no request, so they are switched here and not with
    // the request's buttons.
    for (QPushButton* b : {btnNewRequest, btnDelZaklad, btnStruct}) b->setEnabled(row.has_value());
    reloadRequests(StartRequestId);
    // The index counts from 0 and the caption from 1: index 4 of 20 rows gives 5 and 20. An empty
    // list has the index -1 and so gives 0 and 0.
    gbZaklad->setTitle(kv::core::SchoolCountCaption(qryGetZaklad->currentIndex() + 1, qryGetZaklad->rowCount(),
                                                    schoolFilter_ ? std::optional(schoolFilter_->Description) : std::nullopt));
    // This explicit call is needed because the reload kept the grid's signal back.
    dsGetRequestDataChange();
}

std::optional<QSqlRecord> TfmZakladList::currentRequest() const { return qryGetRequest->current(); }

void TfmZakladList::dsGetRequestDataChange() {
    if (closing_) return;
    const auto row = currentRequest();
    QStringList lines;
    if (row) {
        // The status is looked up by the request's number and then decides which of the edit,
        // delete and sign buttons are enabled.
        const kv::requests::RequestStatus status = kv::requests::GetRequestStatus(row->value("Request_id").toString());
        kv::requests::SetRequestButtons(status, btnEditRequest, btnDelRequest, btnSignRequest);
        lblStatus->setText(kv::requests::GetRequestStatusText(status));
        btnOpenRequest->setEnabled(true);
        auto& d = *dmData;
        // The list keeps dates as stored text, so the details are made from the version's row in
        // the table. If that row is not found, the list row serves instead.
        const auto version = kv::requests::FindRequestVersion(kv::requests::KeyOf(*row));
        kv::requests::GetRequestRekv(version ? *version : *row, lines, {&d.tblSign, &d.tblAgent, &d.tblFaculty, &d.tblSchool, true, false, false, {}});
    } else {
        // With no request the lines stay empty too, so the memo below is cleared along with the
        // status.
        lblStatus->clear();
        for (QPushButton* b : {btnOpenRequest, btnEditRequest, btnDelRequest, btnSignRequest}) b->setEnabled(false);
    }
    memRequest->setPlainText(lines.join('\n'));
    // The open state is passed as well, because without an institution the query is closed.
    gbRequest->setTitle(kv::core::RequestCountCaption(qryGetRequest->isOpen(), qryGetRequest->currentIndex() + 1, qryGetRequest->rowCount(),
                                                      requestFilter_ ? std::optional(requestFilter_->Description) : std::nullopt));
}

// ---------------------------------------------------------------- refresh entry points

void TfmZakladList::RefreshRequestStatus(const QString& requestId, int schoolId) {
    // The number -1 stands for any institution; a call about another one than that shown is
    // ignored.
    if (closing_ || (schoolId != SchoolId && schoolId != -1)) return;
    const auto row = currentRequest();
    // The user's current request is kept. The number passed in is used only when the list has no
    // current row.
    reloadRequests(row ? row->value("Request_id").toString() : requestId);
    dsGetRequestDataChange();
}

// A call that names this window's own query is ignored, since the window refreshes its list itself
// after its commands. Any other call for this institution, or for all (-1), reloads the requests
// together with the institution's details.
void TfmZakladList::RefreshRequestCount(int schoolId, const kv::db::ListQuery* query) {
    if (closing_ || query == qryGetRequest.get()) return;
    if (schoolId != SchoolId && schoolId != -1) return;
    ZakladRowChanged();
}

// Here the institution must match exactly, so -1 does not mean all of them.
void TfmZakladList::UpdateRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* query) {
    if (closing_ || schoolId != SchoolId) return;
    const auto row = currentRequest();
    // A change made through this window's list moves to the request that was changed. A change
    // from elsewhere leaves the user on the current row, or on no particular one when there is
    // none.
    reloadRequests(query == qryGetRequest.get() ? requestId : (row ? row->value("Request_id").toString() : QString()));
    dsGetRequestDataChange();
}

// Only the details are filled again and the list is not reopened. An empty number concerns any
// request; otherwise the number must be that of the current row.
void TfmZakladList::RefreshAllRequestCont(const QString& requestId, const kv::db::ListQuery*) {
    if (closing_) return;
    const auto row = currentRequest();
    if (requestId.isEmpty() || (row && row->value("Request_id").toString() == requestId)) dsGetRequestDataChange();
}

// ---------------------------------------------------------------- request commands

void TfmZakladList::afterRequestCommand() {
    // The window may have been closed while the command ran.
    if (closing_) return;
    // The model is brought in line with the query as it now stands; the query itself is not
    // reopened here.
    reloadRequestModel();
    kv::core::ShowAnketaCount(*qryGetRequest, lblAnketaCount);
    dsGetRequestDataChange();
}

// Without a current row nothing happens, and the other request commands behave the same way. The
// key names one version: the request with its update number and time.
void TfmZakladList::OpenRequestCmd() {
    if (const auto row = currentRequest()) {
        const auto key = kv::requests::KeyOf(*row);
        kv::requests::OpenRequest(key.requestId, key.updateId, key.updateTime);
    }
}

void TfmZakladList::NewRequestCmd() {
    if (SchoolId == -1) return;
    const QString id = kv::requests::AddRequest(SchoolId, qryGetRequest.get(), requestFilter_.get(), true, QString(), QString());
    // An empty number means that no request was added, so there is nothing to refresh.
    if (!id.isEmpty()) afterRequestCommand();
}

void TfmZakladList::EditRequestCmd() {
    if (const auto row = currentRequest()) {
        // The query is handed over together with the key, so the list is refreshed only after the
        // call has returned.
        kv::requests::ZminRequest(kv::requests::KeyOf(*row), qryGetRequest.get());
        afterRequestCommand();
    }
}

void TfmZakladList::DelRequestCmd() {
    if (const auto row = currentRequest()) {
        kv::requests::DeleteRequest(kv::requests::KeyOf(*row));
        afterRequestCommand();
    }
}

void TfmZakladList::SignRequestCmd() {
    if (const auto row = currentRequest()) {
        const auto key = kv::requests::KeyOf(*row);
        // Signing gets the full version key and not just the request's number, because one request
        // can have several versions.
        kv::crypto::records::SignRequest(key.requestId, key.updateId, false, key.updateTime);
        afterRequestCommand();
    }
}

void TfmZakladList::ChangeRequestCmd() {
    if (const auto row = currentRequest()) {
        kv::requests::PrepareRequestChange(kv::requests::KeyOf(*row));
        afterRequestCommand();
    }
}

void TfmZakladList::ChooseRequestFilter() {
    std::unique_ptr<flt::TfmSearchRequest> own;
    flt::TfmSearchRequest* dialog = flt::fmSearchRequest;
    // The shared dialog is used when it exists. Otherwise a temporary one is made, which own keeps
    // alive to the end of this method, past the reading of the filter.
    if (!dialog) dialog = (own = std::make_unique<flt::TfmSearchRequest>(this)).get();
    dialog->SchoolId = SchoolId;
    dialog->CurrentFilter = requestFilter_.get();
    const bool ok = dialog->exec() == QDialog::Accepted;
    // The pointer is cleared before requestFilter_ is replaced below, which destroys the old
    // filter. The shared dialog outlives this call and would be left pointing at it.
    dialog->CurrentFilter = nullptr;
    // Cancelling leaves the earlier filter and the list untouched.
    if (!ok) return;
    requestFilter_ = dialog->GetRequestFilter();
    sbNoRequestFilter->setEnabled(true);
    // The filter must be in place by now, since reloadRequests takes it from the member. The empty
    // number asks for no particular request.
    reloadRequests(QString());
    dsGetRequestDataChange();
}

void TfmZakladList::RemoveRequestFilter() {
    // The filter is dropped first so that the reload below no longer applies it.
    requestFilter_.reset();
    sbNoRequestFilter->setEnabled(false);
    reloadRequests(QString());
    dsGetRequestDataChange();
}

// ---------------------------------------------------------------- institution commands

void TfmZakladList::DelZakladCmd() {
    const auto row = qryGetZaklad->current();
    // An empty list has nothing to delete.
    if (!row) return;
    if (!kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вилучити навчальний заклад\n'") + row->value("Nname").toString() +
                                     QStringLiteral("'?")))
        return;
    try {
        // The number and the date together name the row, as one institution can have rows of
        // several dates.
        DeleteSchool(dmData->dbKVELOR, row->value("School_id").toInt(), row->value("School_date"));
    } catch (const KvError& e) {
        // Only the refusal because of existing requests is shown as information, and the list then
        // stays as it is. It is recognised by its message text, so the thrower must use the same
        // constant. Other errors go on to run.
        if (e.message() != kSchoolHasRequests) throw;
        kv::sys::showInfo(this, e.message());
        return;
    }
    RebuildZakladList();
}

void TfmZakladList::ImportZakladCmd() {
    const QString archive = chooseArchive(this);
    if (archive.isEmpty()) return;
    const QString folder = kv::core::ImportWorkDir;
    // The check comes before the cleanup object is made, so an empty path never reaches
    // DeleteTree.
    if (folder.isEmpty()) throw KvError(QStringLiteral("Не визначено каталог для розпакування архіву"));
    // The folder is deleted however the method ends: after the import, after a failed unpacking or
    // on an exception. It must be declared before the unpacking for that to hold. The whole tree
    // goes, so nothing else may be kept in this folder.
    struct RemoveFolder {
        QString path;
        ~RemoveFolder() { kv::core::DeleteTree(path); }
    } removeAfter{folder};
    if (!UnpackRegistryArchive(archive, folder)) {
        kv::sys::showError(this, kNoRegistryInArchive);
        return;
    }
    // The import reads the unpacked files, so it has to finish while the folder still exists. The
    // list is rebuilt only after an accepted import.
    if (runImport(this, folder)) RebuildZakladList();
}

void TfmZakladList::StructCmd() {
    // Does nothing without a chosen institution or before the structure window has been created.
    if (SchoolId == -1 || !fmZakladStruct) return;
    fmZakladStruct->ShowStructure(SchoolId, 0);
}

// ---------------------------------------------------------------- window

void TfmZakladList::closeEvent(QCloseEvent* event) {
    // The flag is set before the filters are released, so a refresh that arrives between the
    // closing and the destruction of the window returns at once. It is never set back.
    closing_ = true;
    schoolFilter_.reset();
    requestFilter_.reset();
    QWidget::closeEvent(event);
}

bool TfmZakladList::eventFilter(QObject* watched, QEvent* event) {
    // Both the main Enter key and the one on the keypad open the request. Returning true keeps the
    // key from the grid; all other events go on as usual.
    if (watched == grdRequest && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            run([this] { OpenRequestCmd(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TfmZakladList* OpenZakladList(int schoolId, const QString& requestId) {
    // The number is checked before the start values are touched, so a failed call leaves them
    // unchanged. With -1 there is nothing to check.
    if (schoolId != -1 && !SchoolExists(dmData->dbKVELOR, schoolId)) {
        kv::sys::showInfo(nullptr, kSchoolNotFound);
        return nullptr;
    }
    // Both start values must be set before the window is created, because its constructor already
    // reads them. The request number is cut to 12 characters.
    StartSchoolId = schoolId;
    StartRequestId = requestId.left(12);
    auto* w = new TfmZakladList;
    kv::core::ShowChildWindow(w);
    return w;
}

// Other parts of the program open the window through these two entries, so this must run before
// either is used. The first opens the list without a starting row, the second on a given
// institution and request.
void RegisterZakladWindows() {
    kv::core::mainServices().openZakladList = [](QWidget*) { OpenZakladList(-1, QString()); };
    kv::requests::requestWindowHooks().openZakladList = [](int schoolId, const QString& requestId) {
        OpenZakladList(schoolId, requestId);
    };
    RegisterZakladStruct();
}

} // namespace kv::hierarchy
