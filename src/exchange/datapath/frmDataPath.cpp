/*
 * Runs the window that follows request versions through four stages: unsigned, signed, in the
 * package being composed, and sent. Every page pairs an institution list with a request list, and
 * the page number indexes the parallel arrays of queries, grids, filters and labels. Control runs
 * downwards: a new current row moves the ListQuery, then sentPackChanged, schoolChanged or
 * requestChanged refills what depends on it. syncGrid carries the state back from query to grid
 * with the slots muted. Commands run inside run(), which shows their errors, and pass the database
 * work to the functions of datapathops and the request modules.
 */
#include "exchange/datapath/frmDataPath.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/mainservices.h"
#include "core/startup.h"
#include "core/util.h"
#include "crypto/records/sign_requests.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/datapath/datapathops.h"
#include "exchange/datapath/frmFilterPackOut.h"
#include "exchange/packforming.h"
#include "exchange/packnumber.h"
#include "hierarchy/schoolfilter.h"
#include "hierarchy/zakladrekv.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "reports/confirmations.h"
#include "requests/filters/frmSearchRequest.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"
#include "requests/texts/answers.h"
#include "requests/window/listquerymodel.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::exchange::datapath {

using kv::db::ListQuery;
namespace rq = kv::requests;

// Set by the constructor and cleared by the destructor, so it is null whenever no such window
// exists.
TfmDataPath* fmDataPath = nullptr;

// Replaceable dialogs: a member that is set is called in place of the real dialog, an empty one
// leaves the real dialog in use. The function-local static is built at the first call.
DataPathDialogs& dataPathDialogs() {
    static DataPathDialogs d;
    return d;
}

// The rows of a grid in the order the operator selected them.
class SelectionOrder : public QObject {
public:
    // Must be created after the view has its model, because setModel is what creates the selection
    // model connected here. A later setModel would bring a new selection model that this object
    // does not listen to. The view is also the parent and so owns the object.
    explicit SelectionOrder(QTableView* view) : QObject(view), view_(view) {
        // Keeps order_ in step by handling removals before additions, so a row that is deselected
        // and chosen again moves to the end. Example: choosing rows 4, 2, 7 and then dropping 2
        // leaves 4, 7; choosing 2 once more gives 4, 7, 2.
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this](const QItemSelection& selected, const QItemSelection& deselected) {
                    // A selected row reports an index for each of its columns; looking at column 0
                    // alone handles the row once.
                    for (const QModelIndex& i : deselected.indexes())
                        if (i.column() == 0) order_.removeAll(i.row());
                    // The contains test keeps order_ free of duplicates when a row is reported as
                    // selected again.
                    for (const QModelIndex& i : selected.indexes())
                        if (i.column() == 0 && !order_.contains(i.row())) order_.append(i.row());
                });
        // A model reset empties Qt's selection without emitting selectionChanged, so the order has
        // to be dropped here. Otherwise old row numbers would point at different records of the
        // reloaded list.
        connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { order_.clear(); });
    }
    // Gives the rows in the order of choice, which Qt's own selection lists do not promise.
    QList<int> rows() const {
        QList<int> out;
        // Checks every remembered row against the live selection, so the result never holds a row
        // that the grid no longer shows as selected.
        for (int r : order_)
            if (view_->selectionModel()->isRowSelected(r, {})) out << r;
        return out;
    }

private:
    // Not owned; it is the parent of this object and therefore outlives it.
    QTableView* view_;
    // Row numbers of the current model contents, oldest choice first; they mean nothing after a
    // reset.
    QList<int> order_;
};

namespace {

// A null or absent field gives an empty string.
QString s(const QSqlRecord& r, const char* f) { return r.value(QLatin1String(f)).toString(); }
// A null, absent or non-numeric field gives 0. This differs from the -1 that schoolIds_ uses for
// "no institution".
int n(const QSqlRecord& r, const char* f) { return r.value(QLatin1String(f)).toInt(); }

// The three fields together identify one version of a request. Update_time passes through
// AsDateTime because a list row carries it as stored text, while the key needs a real date and
// time.
rq::VersionKey keyOfRow(const QSqlRecord& r) {
    return {s(r, "Request_id"), n(r, "Update_id"), rq::AsDateTime(r.value(QStringLiteral("Update_time")))};
}

// Key of anketaCounts_. It uses the time as the row stores it, which is enough because both the
// filling and the lookup take it from rows of the same list. The separators matter: without them
// ids 1 and 12 would read the same as 11 and 2.
QString versionKeyText(const QSqlRecord& r) {
    return s(r, "Request_id") + '|' + s(r, "Update_id") + '|' + s(r, "Update_time");
}

// Shared by the request grids of the four pages. Whole rows are selected, which SelectionOrder
// relies on when it tests isRowSelected.
void setupRequestGrid(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Makes the grid emit customContextMenuRequested; buildMenus connects that signal to the popup
    // menu of the page.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The name becomes the object name. It need not be unique: btnOpenSchool and btnOpenRequest are
// made once per page under the same name, and only the member arrays tell them apart.
QPushButton* button(QWidget* parent, const QString& text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Copies the label's own font and changes just the weight, so family and size stay those of the
// style.
QLabel* boldLabel(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The program's progress window for the commands.
class SplashProgress : public CommandProgress {
public:
    explicit SplashProgress(QWidget* parent) : parent_(parent) {}
    // Closes the window even if the command threw before its own Close, so the wait cursor does
    // not stay behind.
    ~SplashProgress() override { Close(); }
    // Each Open needs its Close before the next one, since splash_ holds a single window and one
    // override cursor is pushed per Open.
    void Open(const QString& caption, const QString& schoolLabel, bool schoolGauge, bool requestGauge) override {
        splash_ = new kv::core::TfrmSplash(parent_);
        // CommandProgress has no way to report a cancel to the running command, so no cancel
        // button is offered.
        splash_->SetCancelShown(false);
        splash_->setWindowTitle(caption);
        splash_->labelAction->setText(caption);
        // The request gauge counts institutions, the questionnaire gauge requests.
        splash_->labelRequest->setText(schoolLabel);
        splash_->labelRequest->setVisible(schoolGauge);
        splash_->progresRequest->setVisible(schoolGauge);
        splash_->labelAnketa->setText(QStringLiteral("Заявки"));
        splash_->labelAnketa->setVisible(requestGauge);
        splash_->progresAnketa->setVisible(requestGauge);
        splash_->show();
        // Qt stacks override cursors, so this one may lie on top of the one a WaitCursor has
        // pushed. Close takes exactly this one off again.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The command runs in the interface thread and does not return to the event loop, so the
        // window is painted only when events are processed here and in gauge.
        QApplication::processEvents();
    }
    // A call before Open or after Close finds no window, passes a null bar and does nothing.
    void Schools(int position, int maximum) override { gauge(splash_ ? splash_->progresRequest : nullptr, position, maximum); }
    // Falls back to the first bar when the request bar is hidden. CheckCmd depends on this: it
    // opens with the school gauge alone, and its count of versions then runs on that bar.
    void Requests(int position, int maximum) override {
        gauge(splash_ ? (splash_->progresAnketa->isVisible() ? splash_->progresAnketa : splash_->progresRequest) : nullptr, position,
              maximum);
    }
    // May be called repeatedly. The null test is what keeps a second call, for instance the
    // destructor after ProgressScope, from restoring a cursor that someone else pushed.
    void Close() override {
        if (!splash_) return;
        delete splash_;
        splash_ = nullptr;
        QApplication::restoreOverrideCursor();
    }

private:
    // Keeps both numbers in the range QProgressBar accepts. A maximum of 0 would turn the bar into
    // a busy indicator, so 0 of 0 becomes 0 of 1. A value above the maximum would be ignored, so
    // 12 of 10 is shown as 10.
    static void gauge(QProgressBar* bar, int position, int maximum) {
        if (!bar) return;
        bar->setMaximum(std::max(maximum, 1));
        bar->setValue(std::min(position, std::max(maximum, 1)));
        QApplication::processEvents();
    }
    QWidget* parent_;
    // Null while no window is open; the other methods test it.
    kv::core::TfrmSplash* splash_ = nullptr;
};

// Returns true when the operator accepted the signing dialog. The caption tells what the signature
// is for: confirming an unsigning or signing again.
bool chooseSigner(const QString& caption) {
    if (dataPathDialogs().chooseSigner) return dataPathDialogs().chooseSigner(caption);
    auto* dialog = kv::crypto::fmMakeSign;
    // Reaches the operator as a message, because the commands that come here run inside run().
    if (!dialog) throw KvError(QStringLiteral("Діалог підписування не створено"));
    // The dialog is one shared object and keeps the last text, so the caption is set before every
    // use.
    dialog->btnSign->setText(caption);
    return dialog->Execute() == QDialog::Accepted;
}

// Hourglass for the length of a command.
struct WaitCursor {
    // Pushed and popped by scope, so the cursor is also restored when a command throws. That
    // happens during unwinding, before run() shows the error box.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The order matters. The queries come first, because the grid models refer to them; the form
// follows, then the menus, which attach to its grids and menu bar. The window registers for
// refreshes after that, and the lists are filled last.
TfmDataPath::TfmDataPath(QWidget* parent) : QWidget(parent) {
    fmDataPath = this;
    setObjectName(QStringLiteral("fmDataPath"));
    setWindowTitle(QStringLiteral("Контроль проходження даних"));
    // Closing destroys the window, so everything registered outside with this pointer has to be
    // withdrawn in the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    auto& db = kv::core::RequireDataModule().dbKVELOR;
    // The sent page gets its own request SQL, which takes Pack_num and School_ID as parameters.
    // The other three share the lines that reloadRequests completes.
    for (int p = 0; p < 4; ++p) {
        schools_[p] = std::make_unique<ListQuery>(db, SchoolListLines(p));
        requests_[p] = std::make_unique<ListQuery>(db, p == pgSentPack ? SentPackRequestLines() : RequestListLines());
    }
    qrySentPack = std::make_unique<ListQuery>(db, SentPackLines(), QStringLiteral("qrySentPack"));
    // Separate from the page lists, so that signing whole institutions does not disturb the
    // request list on screen.
    queryNoneSignedSchool = std::make_unique<ListQuery>(db, RequestListLines(), QStringLiteral("queryNoneSignedSchool"));
    // Lists every version of the package for CheckCmd, independent of the institution and the
    // filters chosen on the page.
    querySchoolList = std::make_unique<ListQuery>(db, PackVersionsLines(), QStringLiteral("querySchoolList"));
    buildForm();
    buildMenus();
    kv::requests::SetDataPathRefresh(this);
    kv::core::SetDataPathLists(this);
    // These callbacks capture this window and let package forming lock it and refresh its lists.
    // They must not outlive it.
    auto& hooks = formingHooks();
    hooks.setWindowEnabled = [this](bool enabled) { setEnabled(enabled); };
    hooks.refreshSentPack = [this](int pack) { RefreshSentPack(pack); };
    hooks.refreshNewPack = [this](int number) { NewPackNumberChanged(number); };

    reopenSchools(pgNotSigned);
    reopenSchools(pgSigned);
    // Has to be known before the new-package page opens, since both CleanUpPackContents and that
    // page's request list work with this number.
    kv::exchange::NewPackNumber = GetNewPackNumber(db);
    gbNewPackContent->setTitle(QStringLiteral("Вміст нового пакету - пакету №") + QString::number(kv::exchange::NewPackNumber));
    reopenSchools(pgNewPack);
    SetSentPackNodeLine(*qrySentPack, 5);
    // With 0 no particular package is looked up after opening. The call also fills the sent page's
    // institutions and requests through sentPackChanged.
    RefreshSentPack(0);
    UpdateMenuState();
}

// Withdraws what the constructor registered outside the window. closing_ is set first, so
// selection signals raised during the teardown are ignored by the slots.
TfmDataPath::~TfmDataPath() {
    closing_ = true;
    // The three pointers are cleared only if they still name this window; a newer one that has
    // registered meanwhile keeps its place.
    if (fmDataPath == this) fmDataPath = nullptr;
    if (kv::requests::GetDataPathRefresh() == this) kv::requests::SetDataPathRefresh(nullptr);
    if (kv::core::GetDataPathLists() == this) kv::core::SetDataPathLists(nullptr);
    // The callbacks hold this pointer, so they are replaced by empty ones.
    formingHooks() = FormingHooks{};
}

// Setting closing_ turns the selection slots and UpdateMenuState into no-ops before the filters
// are released. From here on nothing should rely on schoolFilters_ or requestFilters_.
void TfmDataPath::closeEvent(QCloseEvent* event) {
    closing_ = true;
    for (auto& f : schoolFilters_) f.reset();
    for (auto& f : requestFilters_) f.reset();
    QWidget::closeEvent(event);
}

// ---- the form

QWidget* TfmDataPath::buildPanes(int page, QWidget* parent) {
    // Builds one page's institution pane above its request pane and fills slot `page` of every
    // member array. The signals are connected at the end, when all widgets of the page exist.
    auto* split = new QSplitter(Qt::Vertical, parent);
    // institutions
    auto* top = new QWidget(split);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(2, 2, 2, 2);
    lblSchools[page] = boldLabel(top, QStringLiteral("Навчальні заклади"));
    tl->addWidget(lblSchools[page]);
    auto* trow = new QHBoxLayout;
    tl->addLayout(trow, 1);
    gridSchools[page] = new QTableView(top);
    // Reads its rows straight from the query and keeps no list of its own. After the query
    // reopens, the grid is therefore stale until syncGrid reloads the model.
    schoolModels_[page] = new kv::requests::ListQueryModel(*schools_[page], this);
    schoolModels_[page]->setColumns({{QStringLiteral("Nname"), QString(), {}, {}}});
    gridSchools[page]->setModel(schoolModels_[page]);
    kv::hierarchy::SetupSchoolGrid(gridSchools[page]);
    // Set after SetupSchoolGrid so that this mode is the one that holds: several commands accept
    // more than one institution.
    gridSchools[page]->setSelectionMode(QAbstractItemView::ExtendedSelection);
    gridSchools[page]->setContextMenuPolicy(Qt::CustomContextMenu);
    gridSchools[page]->verticalHeader()->setDefaultSectionSize(20);
    // Created right after the model is set and before the window's own connections below. Qt calls
    // slots in the order of connection, so the remembered order is already current when those run.
    schoolOrder_[page] = new SelectionOrder(gridSchools[page]);
    trow->addWidget(gridSchools[page], 3);
    auto* tright = new QVBoxLayout;
    trow->addLayout(tright, 2);
    memSchool[page] = new QPlainTextEdit(top);
    memSchool[page]->setReadOnly(true);
    tright->addWidget(memSchool[page], 1);
    auto* tbtn = new QHBoxLayout;
    tright->addLayout(tbtn);
    std::tie(sbSchoolFilter[page], sbSchoolUnfilter[page]) = kv::hierarchy::MakeFilterButtons(top);
    tbtn->addWidget(sbSchoolFilter[page]);
    tbtn->addWidget(sbSchoolUnfilter[page]);
    tbtn->addStretch();
    btnOpenSchool[page] = button(top, QStringLiteral("Відкрити заклад"), "btnOpenSchool");
    tbtn->addWidget(btnOpenSchool[page]);
    // requests
    auto* bottom = new QWidget(split);
    auto* bl = new QVBoxLayout(bottom);
    bl->setContentsMargins(2, 2, 2, 2);
    auto* labels = new QHBoxLayout;
    lblRequests[page] = boldLabel(bottom, QStringLiteral("Заявки"));
    lblAnketas[page] = boldLabel(bottom, QStringLiteral("Анкет"));
    labels->addWidget(lblRequests[page]);
    labels->addStretch();
    labels->addWidget(lblAnketas[page]);
    bl->addLayout(labels);
    auto* brow = new QHBoxLayout;
    bl->addLayout(brow, 1);
    gridRequests[page] = new QTableView(bottom);
    requestModels_[page] = new kv::requests::ListQueryModel(*requests_[page], this);
    // The operation text is worked out from two fields of the row, Oper and Update_id, rather than
    // read from a column.
    const auto oper = [](const QSqlRecord& r) { return kv::core::OperCaptionNo(n(r, "Oper"), n(r, "Update_id")); };
    // The caption needs real dates, which the row has only as text, so the row is converted first.
    const auto name = [](const QSqlRecord& r) { return rq::GetRequestCaption(TypedRequestRow(r), false); };
    QList<rq::GridColumn> cols;
    switch (page) {
    case pgNotSigned: cols = {{"OperName", "Операція", oper, {}}, {"RequestName", "Замовлення", name, {}}}; break;
    case pgSigned:
        cols = {{"Certificated", "Дата", [](const QSqlRecord& r) { return rq::DateCellText(r.value(QStringLiteral("Certificated"))); }, {}},
                {"OperName", "Операція", oper, {}},
                {"RequestName", "Замовлення", name, {}}};
        break;
    case pgNewPack: cols = {{"OperName", QString(), oper, {}}, {"RequestName", QString(), name, {}}}; break;
    // The count column looks in anketaCounts_, which schoolChanged fills before it syncs the grid.
    // A version without an entry shows 0.
    default:
        cols = {{"OperName", "Блок", oper, {}},
                {"AnketaCount", "Анкет", [this](const QSqlRecord& r) { return QString::number(anketaCounts_.value(versionKeyText(r))); }, {}},
                {"RequestName", "Заявка", name, {}}};
    }
    requestModels_[page]->setColumns(cols);
    gridRequests[page]->setModel(requestModels_[page]);
    setupRequestGrid(gridRequests[page]);
    // The columns of this page have empty captions, so the header would be a blank strip.
    if (page == pgNewPack) gridRequests[page]->horizontalHeader()->hide();
    // Column 0 holds a date on the signed page and needs more room than the short operation text
    // of the others.
    gridRequests[page]->setColumnWidth(0, page == pgSigned ? 80 : 60);
    if (page == pgSentPack) gridRequests[page]->setColumnWidth(1, 60);
    requestOrder_[page] = new SelectionOrder(gridRequests[page]);
    brow->addWidget(gridRequests[page], 3);
    auto* bright = new QVBoxLayout;
    brow->addLayout(bright, 2);
    memRequest[page] = new QPlainTextEdit(bottom);
    memRequest[page]->setReadOnly(true);
    bright->addWidget(memRequest[page], 1);
    auto* bbtn = new QHBoxLayout;
    bright->addLayout(bbtn);
    sbRequestFilter[page] = new QToolButton(bottom);
    sbRequestFilter[page]->setText(QStringLiteral("Ф"));
    sbRequestFilter[page]->setToolTip(QStringLiteral("Фільтрування заявок"));
    sbRequestUnfilter[page] = new QToolButton(bottom);
    sbRequestUnfilter[page]->setText(QStringLiteral("×"));
    sbRequestUnfilter[page]->setToolTip(QStringLiteral("Зняти фільтр"));
    // Stays off until a filter exists; SetRequestFilter switches it with the filter.
    sbRequestUnfilter[page]->setEnabled(false);
    bbtn->addWidget(sbRequestFilter[page]);
    bbtn->addWidget(sbRequestUnfilter[page]);
    bbtn->addStretch();
    btnOpenRequest[page] = button(bottom, QStringLiteral("Відкрити заявку"), "btnOpenRequest");
    bbtn->addWidget(btnOpenRequest[page]);
    auto* cmds = new QHBoxLayout;
    bright->addLayout(cmds);
    cmds->addStretch();
    // Only the current page's command buttons are created, so each of these members is set by
    // exactly one of the four calls.
    switch (page) {
    case pgNotSigned:
        btnSignNotSignedRequest = button(bottom, QStringLiteral("Підписати заявку"), "btnSignNotSignedRequest");
        cmds->addWidget(btnSignNotSignedRequest);
        break;
    case pgSigned:
        btnAddSignedRequestIntoNewPack = button(bottom, QStringLiteral("Занести заявку в новий пакет"), "btnAddSignedRequestIntoNewPack");
        btnCancelRequestSign = button(bottom, QStringLiteral("Зняти підпис"), "btnCancelRequestSign");
        cmds->addWidget(btnAddSignedRequestIntoNewPack);
        cmds->addWidget(btnCancelRequestSign);
        break;
    case pgNewPack:
        btnRemoveRequestFromNewPack = button(bottom, QStringLiteral("Вилучити заявку з пакета"), "btnRemoveRequestFromNewPack");
        btnCheckRequestSign = button(bottom, QStringLiteral("Перевірити підписи всіх заявок"), "btnCheckRequestSign");
        cmds->addWidget(btnRemoveRequestFromNewPack);
        cmds->addWidget(btnCheckRequestSign);
        break;
    default:
        // Requests are not opened from the sent page: the button is hidden, its signals are not
        // connected below, and OpenRequestCmd returns at once for that page.
        btnOpenRequest[page]->hide();
        btnAddFromSentPack = button(bottom, QStringLiteral("Занести заявку(и) в новий пакет"), "btnAddFromSentPack");
        cmds->addWidget(btnAddFromSentPack);
    }
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);

    // connections
    connect(gridSchools[page]->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, page](const QModelIndex& now) {
        // syncGrid moves the current row itself, and without the syncing_ test that would start
        // another reload from within the first. An invalid index arrives when the list becomes
        // empty.
        if (syncing_ || closing_ || !now.isValid()) return;
        // Goes through run because an exception must not leave a Qt slot.
        run([this, page, now] {
            // The query has to move first: schoolChanged reads the current row from the query, not
            // from the grid.
            schools_[page]->setCurrentIndex(now.row());
            schoolChanged(page);
        });
    });
    connect(gridRequests[page]->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, page](const QModelIndex& now) {
        if (syncing_ || closing_ || !now.isValid()) return;
        run([this, page, now] {
            requests_[page]->setCurrentIndex(now.row());
            requestChanged(page);
        });
    });
    // Serves the signed page's caption and the menus. SelectionOrder was connected to the same
    // signal earlier, so SelectedRequests already includes this change.
    connect(gridRequests[page]->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, page] {
        if (syncing_ || closing_) return;
        if (page == pgSigned) {
            // The position is counted from 0 in the query and from 1 in the caption; with no
            // current row, -1 becomes 0.
            const auto& q = *requests_[page];
            QString caption = kv::core::RequestCountCaption(q.isOpen(), q.currentIndex() + 1, q.rowCount(),
                                                            requestFilters_[page] ? std::optional(requestFilters_[page]->Description)
                                                                                  : std::nullopt);
            const int sel = int(SelectedRequests(page).size());
            // One selected row is the normal case and adds nothing; three selected rows append "
            // (3)".
            if (sel > 1) caption += QStringLiteral(" (") + QString::number(sel) + ')';
            lblRequests[page]->setText(caption);
        }
        UpdateMenuState();
    });
    connect(gridSchools[page]->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!syncing_ && !closing_) UpdateMenuState();
    });
    connect(btnOpenSchool[page], &QPushButton::clicked, this, [this, page] { run([this, page] { OpenSchoolCmd(page); }); });
    connect(gridSchools[page], &QTableView::doubleClicked, this, [this, page] { run([this, page] { OpenSchoolCmd(page); }); });
    if (page != pgSentPack) {
        connect(btnOpenRequest[page], &QPushButton::clicked, this, [this] { run([this] { OpenRequestCmd(); }); });
        connect(gridRequests[page], &QTableView::doubleClicked, this, [this] { run([this] { OpenRequestCmd(); }); });
    }
    connect(sbSchoolFilter[page], &QToolButton::clicked, this, [this, page] { run([this, page] { SchoolFilterCmd(page); }); });
    connect(sbSchoolUnfilter[page], &QToolButton::clicked, this, [this, page] { run([this, page] { RemoveSchoolFilterCmd(page); }); });
    connect(sbRequestFilter[page], &QToolButton::clicked, this, [this, page] { run([this, page] { RequestFilterCmd(page); }); });
    connect(sbRequestUnfilter[page], &QToolButton::clicked, this, [this, page] { run([this, page] { RemoveRequestFilterCmd(page); }); });
    return split;
}

// The first three pages are built in a loop. The sent page follows by hand, because its package
// list stands beside the two panes and its status line and buttons below them.
void TfmDataPath::buildForm() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 4);
    MainMenu = new QMenuBar(this);
    root->setMenuBar(MainMenu);
    pgcDataPath = new QTabWidget(this);
    pgcDataPath->setObjectName(QStringLiteral("pgcDataPath"));
    root->addWidget(pgcDataPath, 1);
    const QString captions[] = {QStringLiteral("Непідписані дані"), QStringLiteral("Підписані дані"),
                                QStringLiteral("Новий пакет для відправки"), QStringLiteral("Відправлені пакети")};
    const char* names[] = {"tbsNotSigned", "tbsSigned", "tbsNewPack", "tbsSentPack"};
    // The tabs must be added in the order of the Page values, since shownPage returns the tab
    // index as the page number.
    for (int p = 0; p < 3; ++p) {
        auto* tab = new QWidget(pgcDataPath);
        tab->setObjectName(QLatin1String(names[p]));
        auto* l = new QVBoxLayout(tab);
        if (p == pgNewPack) {
            gbNewPackContent = new QGroupBox(QStringLiteral("Вміст нового пакету"), tab);
            auto* gl = new QVBoxLayout(gbNewPackContent);
            gl->addWidget(buildPanes(p, gbNewPackContent));
            l->addWidget(gbNewPackContent, 1);
            auto* row = new QHBoxLayout;
            bbtnClearNewPack = button(tab, QStringLiteral("Очистити пакет"), "bbtnClearNewPack");
            bbtnCreateNewPack = button(tab, QStringLiteral("Сформувати пакет"), "bbtnCreateNewPack");
            row->addStretch();
            row->addWidget(bbtnClearNewPack);
            row->addWidget(bbtnCreateNewPack);
            l->addLayout(row);
        } else {
            l->addWidget(buildPanes(p, tab));
        }
        pgcDataPath->addTab(tab, captions[p]);
    }
    auto* sent = new QWidget(pgcDataPath);
    sent->setObjectName(QLatin1String(names[3]));
    auto* sl = new QVBoxLayout(sent);
    auto* boxes = new QSplitter(Qt::Horizontal, sent);
    auto* gbPacks = new QGroupBox(QStringLiteral("Відправлені пакети"), boxes);
    auto* pl = new QVBoxLayout(gbPacks);
    gridSentPack = new QTableView(gbPacks);
    sentPackModel_ = new kv::requests::ListQueryModel(*qrySentPack, this);
    sentPackModel_->setColumns({{QStringLiteral("Pack_num"), QStringLiteral("№ пакета"), {}, {}},
                                {QStringLiteral("Sent"), QStringLiteral("Час форм. пакету"),
                                 [](const QSqlRecord& r) {
                                     return rq::AsDateTime(r.value(QStringLiteral("Sent"))).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
                                 },
                                 {}}});
    gridSentPack->setModel(sentPackModel_);
    gridSentPack->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One package at a time, as the institution and request lists beside it show the contents of a
    // single package.
    gridSentPack->setSelectionMode(QAbstractItemView::SingleSelection);
    gridSentPack->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridSentPack->verticalHeader()->hide();
    gridSentPack->verticalHeader()->setDefaultSectionSize(20);
    gridSentPack->horizontalHeader()->setStretchLastSection(true);
    gridSentPack->setContextMenuPolicy(Qt::CustomContextMenu);
    pl->addWidget(gridSentPack);
    auto* gbContent = new QGroupBox(QStringLiteral("Вміст поточного пакету"), boxes);
    auto* cl = new QVBoxLayout(gbContent);
    cl->addWidget(buildPanes(pgSentPack, gbContent));
    gridSentPack->setColumnWidth(0, 70);
    gridSentPack->setMinimumWidth(250);
    boxes->setStretchFactor(0, 1);
    boxes->setStretchFactor(1, 3);
    sl->addWidget(boxes, 1);
    auto* status = new QHBoxLayout;
    labelPackFile = new QLabel(sent);
    labelPackAgent = new QLabel(sent);
    status->addWidget(labelPackFile, 1);
    status->addWidget(labelPackAgent, 1);
    sl->addLayout(status);
    auto* bar = new QHBoxLayout;
    sbFilterPack = new QToolButton(sent);
    sbFilterPack->setText(QStringLiteral("Ф"));
    sbFilterPack->setToolTip(QStringLiteral("Фільтрувати пакети"));
    sbUnfilterPack = new QToolButton(sent);
    sbUnfilterPack->setText(QStringLiteral("×"));
    sbUnfilterPack->setToolTip(QStringLiteral("Зняти фільтр"));
    sbUnfilterPack->setEnabled(false);
    btnFormSentPack = button(sent, QStringLiteral("Сформувати пакет повторно"), "btnFormSentPack");
    btnCheckSentPack = button(sent, QStringLiteral("Перевірка пакета"), "btnCheckSentPack");
    bar->addWidget(sbFilterPack);
    bar->addWidget(sbUnfilterPack);
    bar->addStretch();
    bar->addWidget(btnFormSentPack);
    bar->addWidget(btnCheckSentPack);
    sl->addLayout(bar);
    pgcDataPath->addTab(sent, captions[3]);

    auto* bottom = new QHBoxLayout;
    btnClose = button(this, QStringLiteral("Закрити"), "btnClose");
    bottom->addStretch();
    bottom->addWidget(btnClose);
    bottom->setContentsMargins(4, 0, 4, 0);
    root->addLayout(bottom);

    connect(btnClose, &QPushButton::clicked, this, [this] {
        // Within a QMdiSubWindow the frame is closed, and it closes this window along with itself;
        // closing the widget alone is right only when it stands by itself.
        if (parentWidget() && parentWidget()->inherits("QMdiSubWindow")) parentWidget()->close();
        else close();
    });
    // First link of the sent page's chain: package, then institutions, then requests.
    connect(gridSentPack->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (syncing_ || closing_ || !now.isValid()) return;
        run([this, now] {
            qrySentPack->setCurrentIndex(now.row());
            sentPackChanged();
        });
    });
    // Connected after all tabs are in place. Adding the first tab already emits currentChanged,
    // and UpdateMenuState would then use menu actions that buildMenus has not created yet.
    connect(pgcDataPath, &QTabWidget::currentChanged, this, [this] { run([this] { UpdateMenuState(); }); });
    connect(btnSignNotSignedRequest, &QPushButton::clicked, this, [this] { run([this] { SignCmd(); }); });
    connect(btnCancelRequestSign, &QPushButton::clicked, this, [this] { run([this] { UnsignCmd(); }); });
    connect(btnAddSignedRequestIntoNewPack, &QPushButton::clicked, this, [this] { run([this] { AddCmd(); }); });
    connect(btnRemoveRequestFromNewPack, &QPushButton::clicked, this, [this] { run([this] { RemoveCmd(); }); });
    connect(btnCheckRequestSign, &QPushButton::clicked, this, [this] { run([this] { CheckCmd(); }); });
    connect(bbtnClearNewPack, &QPushButton::clicked, this, [this] { run([this] { ClearCmd(); }); });
    connect(bbtnCreateNewPack, &QPushButton::clicked, this, [this] { run([this] { FormNewPackCmd(); }); });
    connect(btnAddFromSentPack, &QPushButton::clicked, this, [this] { run([this] { AddFromSentCmd(); }); });
    connect(btnFormSentPack, &QPushButton::clicked, this, [this] { run([this] { FormSentPackCmd(); }); });
    connect(btnCheckSentPack, &QPushButton::clicked, this, [this] { run([this] { CheckSentPackCmd(); }); });
    connect(sbFilterPack, &QToolButton::clicked, this, [this] { run([this] { SentPackFilterCmd(); }); });
    connect(sbUnfilterPack, &QToolButton::clicked, this, [this] { run([this] { RemoveSentPackFilterCmd(); }); });
}

// Needs the finished form, since it adds to MainMenu and connects to the grids.
void TfmDataPath::buildMenus() {
    MenuRequest = MainMenu->addMenu(QStringLiteral("Заявки"));
    PopupMenu = new QMenu(this);
    // Makes a main menu action and its popup twin. The twin merely triggers the main action, so
    // the command is connected in one place and a disabled main action blocks both. The main
    // action is the return value; the twin comes back through `pop`.
    auto pair = [this](const QString& caption, const char* name, const char* popName, void (TfmDataPath::*cmd)(), QAction*& pop) {
        QAction* a = MenuRequest->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, cmd] { run([this, cmd] { (this->*cmd)(); }); });
        pop = PopupMenu->addAction(caption);
        pop->setObjectName(QLatin1String(popName));
        connect(pop, &QAction::triggered, a, &QAction::trigger);
        return a;
    };
    mnuSignRequest = pair(QStringLiteral("Підписати заявку"), "mnuSignRequest", "popSignRequest", &TfmDataPath::SignCmd, popSignRequest);
    mnuUnsignRequest = pair(QStringLiteral("Зняти підпис"), "mnuUnsignRequest", "popUnsignRequest", &TfmDataPath::UnsignCmd, popUnsignRequest);
    mnuAddIntoNewPack = pair(QStringLiteral("Занести заявку в новий пакет"), "mnuAddIntoNewPack", "popAddIntoNewPack", &TfmDataPath::AddCmd,
                             popAddIntoNewPack);
    mnuRemoveRequestFromNewPack = pair(QStringLiteral("Вилучити заявки з пакета"), "mnuRemoveRequestFromNewPack",
                                       "popRemoveRequestFromNewPack", &TfmDataPath::RemoveCmd, popRemoveRequestFromNewPack);
    mnuCheckRequestSign = pair(QStringLiteral("Перевірити підпис (перепідписати)"), "mnuCheckRequestSign", "popCheckRequestSign",
                               &TfmDataPath::CheckCmd, popCheckRequestSign);
    MenuRequest->addSeparator();
    PopupMenu->addSeparator();
    mnuOpenRequest = pair(QStringLiteral("Відкрити заявку"), "mnuOpenRequest", "popOpenRequest", &TfmDataPath::OpenRequestCmd, popOpenRequest);
    mnuSelectAll = MenuRequest->addAction(QStringLiteral("Вибрати всі"));
    mnuSelectAll->setObjectName(QStringLiteral("mnuSelectAll"));
    // The page is asked for at the moment of the click, so one action serves every tab.
    connect(mnuSelectAll, &QAction::triggered, this, [this] { run([this] { SelectAllRequests(shownPage()); }); });
    popSelectAll = PopupMenu->addAction(QStringLiteral("Вибрати всі"));
    connect(popSelectAll, &QAction::triggered, mnuSelectAll, &QAction::trigger);
    MenuRequest->addSeparator();
    PopupMenu->addSeparator();
    QMenu* print = MenuRequest->addMenu(QStringLiteral("Друк замовлень"));
    mnuPrintStud = print->addAction(QStringLiteral("Студентсьскі квитки"));
    mnuPrintPupil = print->addAction(QStringLiteral("Учнівські квитки"));
    QMenu* popPrint = PopupMenu->addMenu(QStringLiteral("Друк замовлень"));
    popupPrintStud = popPrint->addAction(QStringLiteral("Студентсьскі квитки"));
    popupPrintPupil = popPrint->addAction(QStringLiteral("Учнівські квитки"));
    // The print actions are not made by pair: main and popup action are each connected to the
    // command, and UpdateMenuState enables all four directly.
    for (QAction* a : {mnuPrintStud, popupPrintStud})
        connect(a, &QAction::triggered, this, [this] { run([this] { PrintConfirmation(true); }); });
    for (QAction* a : {mnuPrintPupil, popupPrintPupil})
        connect(a, &QAction::triggered, this, [this] { run([this] { PrintConfirmation(false); }); });
    // The twins take over the state of the main menu just before the popup appears, so
    // UpdateMenuState need not maintain both sets.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] {
        const std::pair<QAction*, QAction*> twins[] = {
            {popSignRequest, mnuSignRequest},       {popUnsignRequest, mnuUnsignRequest},
            {popAddIntoNewPack, mnuAddIntoNewPack}, {popRemoveRequestFromNewPack, mnuRemoveRequestFromNewPack},
            {popCheckRequestSign, mnuCheckRequestSign}, {popOpenRequest, mnuOpenRequest},
            {popSelectAll, mnuSelectAll},           {popupPrintStud, mnuPrintStud},
            {popupPrintPupil, mnuPrintPupil}};
        for (const auto& [pop, main] : twins) pop->setEnabled(main->isEnabled());
        // Picks the first four entries by index, so their position in the array matters. The
        // captions that UpdateMenuState rewrites for one or several requests are all among them.
        for (const auto& [pop, main] : {twins[0], twins[1], twins[2], twins[3]}) pop->setText(main->text());
    });
    // The sent page's menus: printing and selecting all of its request or institution grid.
    auto sentMenu = [this](const char* name, bool schoolsGrid) {
        auto* m = new QMenu(this);
        m->setObjectName(QLatin1String(name));
        QMenu* p = m->addMenu(QStringLiteral("Друк замовлень"));
        connect(p->addAction(QStringLiteral("Студентсьскі квитки")), &QAction::triggered, this, [this] { run([this] { PrintConfirmation(true); }); });
        connect(p->addAction(QStringLiteral("Учнівські квитки")), &QAction::triggered, this, [this] { run([this] { PrintConfirmation(false); }); });
        connect(m->addAction(QStringLiteral("Вибрати всі")), &QAction::triggered, this, [this, schoolsGrid] {
            run([this, schoolsGrid] { schoolsGrid ? SelectAllSchools(pgSentPack) : SelectAllRequests(pgSentPack); });
        });
        // Printing needs a package, so its actions follow the package list each time the menu
        // opens.
        connect(m, &QMenu::aboutToShow, this, [this, p] {
            for (QAction* a : p->actions()) a->setEnabled(!qrySentPack->isEmpty());
        });
        return m;
    };
    popupSentPack = sentMenu("popupSentPack", false);
    PopupMenu1 = sentMenu("PopupMenu1", true);
    popupSchools = new QMenu(this);
    connect(popupSchools->addAction(QStringLiteral("Вибрати всі")), &QAction::triggered, this,
            [this] { run([this] { SelectAllSchools(shownPage()); }); });
    // The position comes in viewport coordinates, below the header, and is therefore mapped from
    // the viewport.
    for (int p = 0; p < 3; ++p)
        connect(gridRequests[p], &QWidget::customContextMenuRequested, this,
                [this, p](const QPoint& at) { PopupMenu->popup(gridRequests[p]->viewport()->mapToGlobal(at)); });
    // Just the first two pages get this menu. The sent page has PopupMenu1 for its institutions,
    // connected below.
    for (int p = 0; p < 2; ++p)
        connect(gridSchools[p], &QWidget::customContextMenuRequested, this,
                [this, p](const QPoint& at) { popupSchools->popup(gridSchools[p]->viewport()->mapToGlobal(at)); });
    // The text boxes are included, and the custom policy replaces their built-in editing menu with
    // this one.
    for (QWidget* w : std::initializer_list<QWidget*>{gridRequests[3], gridSentPack, memSchool[3], memRequest[3]}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) { popupSentPack->popup(w->mapToGlobal(at)); });
    }
    connect(gridSchools[3], &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(gridSchools[3]->viewport()->mapToGlobal(at)); });
}

// ---- lists and their change handling

int TfmDataPath::shownPage() const { return pgcDataPath->currentIndex(); }

// Every command and row change started from the interface passes through here. The first exception
// ends the command, its remaining steps are skipped, and the text is shown. Methods called from
// outside, such as the refresh entry points, are not covered and let exceptions out.
void TfmDataPath::run(const std::function<void()>& command) {
    try {
        command();
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
    } catch (const std::exception& e) {
        kv::sys::showError(this, QString::fromLocal8Bit(e.what()));
    }
}

// Makes the grid follow the query. The row slots are muted meanwhile, so the caller has to call
// schoolChanged, requestChanged or sentPackChanged itself afterwards.
void TfmDataPath::syncGrid(QTableView* grid, const ListQuery& q) {
    syncing_ = true;
    if (auto* model = qobject_cast<kv::requests::ListQueryModel*>(grid->model())) model->reload();
    // Clears the selection on each reload. NoUpdate then marks the current row without selecting
    // it, so a list may have a current row and no selected ones. SignCmd, UnsignCmd and RemoveCmd
    // use the current row in that case.
    grid->clearSelection();
    if (q.currentIndex() >= 0) grid->selectionModel()->setCurrentIndex(grid->model()->index(q.currentIndex(), 0), QItemSelectionModel::NoUpdate);
    syncing_ = false;
}

// Rebuilds the institution list with its filter, if there is one, and lets schoolChanged reload
// the rest of the page.
void TfmDataPath::reopenSchools(int page) {
    kv::core::RebuildQueryFilter(0, *schools_[page], schoolFilters_[page].get(), SchoolFilterLine(page));
    syncGrid(gridSchools[page], *schools_[page]);
    schoolChanged(page);
}

// Refreshes everything that hangs on the current institution: its details, the buttons, the
// request list and the captions. The sent page takes its own path at the end, with a different
// query and a count per version.
void TfmDataPath::schoolChanged(int page) {
    const ListQuery& q = *schools_[page];
    const auto row = q.current();
    // -1 stands for "no institution" when the list is empty; reloadRequests turns it into an empty
    // request list.
    schoolIds_[page] = row ? n(*row, "School_id") : -1;
    QStringList lines;
    if (row) kv::hierarchy::GetZakladRekv(*row, lines);
    memSchool[page]->setPlainText(lines.join('\n'));
    btnOpenSchool[page]->setEnabled(row.has_value());
    const auto desc = schoolFilters_[page] ? std::optional(schoolFilters_[page]->Description) : std::nullopt;
    if (page == pgNewPack) {
        bbtnClearNewPack->setEnabled(row.has_value());
        bbtnCreateNewPack->setEnabled(row.has_value());
        // Runs before the request list is read, so contents rows whose version has left the
        // package are gone by then.
        CleanUpPackContents(q.database(), kv::exchange::NewPackNumber);
    }
    if (page != pgSentPack) {
        // Ends in requestChanged, so the request details and the menu are brought up to date as
        // well.
        reloadRequests(page);
        kv::core::ShowAnketaCount(*requests_[page], lblAnketas[page]);
        lblSchools[page]->setText(kv::core::SchoolCountCaption(q.currentIndex() + 1, q.rowCount(), desc));
        if (page == pgNewPack) UpdateMenuState();
        return;
    }
    ListQuery& r = *requests_[pgSentPack];
    // Without a current package the number passed is 0.
    r.setParam(QStringLiteral("Pack_num"), CurrentSentPackNumber().value_or(0));
    kv::core::OpenSchoolQuery(r, requestFilters_[pgSentPack].get(), 5, schoolIds_[page]);
    // Counted anew for the list just opened, with one query per version, and finished before
    // syncGrid lets the grid ask for the values.
    anketaCounts_.clear();
    for (int i = 0; i < r.rowCount(); ++i) {
        const QSqlRecord& v = r.row(i);
        anketaCounts_.insert(versionKeyText(v),
                             r.database()
                                 .scalar(QStringLiteral("SELECT Count(Anketa_ID) AS Cnt FROM Anketa where Request_ID=:Request_ID "
                                                        "and Update_ID=:Update_ID and Update_Time=:Update_Time"),
                                         {{QStringLiteral("Request_ID"), v.value(QStringLiteral("Request_id"))},
                                          {QStringLiteral("Update_ID"), v.value(QStringLiteral("Update_id"))},
                                          {QStringLiteral("Update_Time"), v.value(QStringLiteral("Update_time"))}})
                                 .toInt());
    }
    syncGrid(gridRequests[pgSentPack], r);
    lblSchools[page]->setText(kv::core::SchoolCountCaption(q.currentIndex() + 1, q.rowCount(), desc));
    requestChanged(pgSentPack);
}

void TfmDataPath::reloadRequests(int page) {
    ListQuery& r = *requests_[page];
    r.setParam(QStringLiteral("NewPackNumber"), kv::exchange::NewPackNumber);
    // An empty institution list lists no request.
    const QString line5 = RequestListLine5(page, kv::exchange::NewPackNumber) + (schoolIds_[page] < 0 ? QStringLiteral(" and 1=0") : QString());
    // Key order: the versions of one request follow the primary index.
    kv::core::BuildRequestSQL(QString(), schoolIds_[page], r, requestFilters_[page].get(), RequestListCurrentOnly(page), QString(), line5,
                              QStringLiteral("r.request_id"));
    syncGrid(gridRequests[page], r);
    requestChanged(page);
}

// Shows the details of the current request and the position in the list. An empty list clears the
// text, and the data module is not needed then.
void TfmDataPath::requestChanged(int page) {
    const ListQuery& q = *requests_[page];
    const auto row = q.current();
    QStringList lines;
    if (row) {
        auto& dm = kv::core::RequireDataModule();
        // Hands over the tables in which GetRequestRekv can look up signatures, operators,
        // faculties and institutions.
        rq::RekvSources from;
        from.signs = &dm.tblSign;
        from.agents = &dm.tblAgent;
        from.faculties = &dm.tblFaculty;
        from.schools = &dm.tblSchool;
        rq::GetRequestRekv(TypedRequestRow(*row), lines, from);
    }
    memRequest[page]->setPlainText(lines.join('\n'));
    const auto desc = requestFilters_[page] ? std::optional(requestFilters_[page]->Description) : std::nullopt;
    lblRequests[page]->setText(kv::core::RequestCountCaption(q.isOpen(), q.currentIndex() + 1, q.rowCount(), desc));
    // On the first three pages the button depends on the selection too, so UpdateMenuState
    // decides.
    if (page == pgSentPack) btnOpenRequest[page]->setEnabled(row.has_value());
    else UpdateMenuState();
}

// Refreshes the file name, the sender and the two lower lists for the current package.
void TfmDataPath::sentPackChanged() {
    // Cleared first, because either label may stay unset below: there may be no package, or its
    // signature may lead to no operator.
    labelPackFile->clear();
    labelPackAgent->clear();
    const auto row = qrySentPack->current();
    if (row) {
        // The file name is derived from this node and the package number, not stored with the
        // package.
        labelPackFile->setText(QStringLiteral("Назва файлу: ") + kv::core::MakePackFileName(kv::core::CurrentNodeId, n(*row, "Pack_num")));
        auto& db = qrySentPack->database();
        // The way to the sender leads from the package's Sign_out to the signature and from there
        // to the operator who made it.
        QSqlQuery q = db.exec(QStringLiteral("select a.PIB from Sign s, Agent a where s.SIGN_ID=:Sign and a.AGENT_ID=s.AGENT_ID limit 1"),
                              {{QStringLiteral("Sign"), row->value(QStringLiteral("Sign_out"))}});
        if (q.next()) labelPackAgent->setText(QStringLiteral("Хто відправив: ") + kv::core::PibToText(q.value(0).toString()));
    }
    btnFormSentPack->setEnabled(row.has_value());
    btnCheckSentPack->setEnabled(row.has_value());
    kv::core::RebuildQueryFilter(0, *schools_[pgSentPack], schoolFilters_[pgSentPack].get(), SchoolFilterLine(pgSentPack));
    syncGrid(gridSchools[pgSentPack], *schools_[pgSentPack]);
    // syncGrid has muted the row slot, so the request list is reloaded by this direct call.
    schoolChanged(pgSentPack);
}

// ---- refresh entry points

void TfmDataPath::RefreshNotSigned(int, const QString&, int, const QDateTime&) { reopenSchools(pgNotSigned); }
// None of the arguments is used: whichever version changed, the whole institution list is
// reopened, followed by its requests. That is why callers here can pass -1, an empty id and a null
// time.
void TfmDataPath::RefreshSigned(int, const QString&, int, const QDateTime&) { reopenSchools(pgSigned); }
void TfmDataPath::RefreshNewPack(int, const QString&, int, const QDateTime&) { reopenSchools(pgNewPack); }

// Reloads only when the changed institution is the current one of the unsigned page, as no other
// row has its details on screen.
void TfmDataPath::UpdateRequestRekv(int schoolId, const QString&) {
    const auto row = schools_[pgNotSigned]->current();
    if (row && n(*row, "School_id") == schoolId) RefreshNotSigned(-1, QString(), 0, QDateTime());
}

// Reopens the package list and, for a number above 0, looks that package up. The lists below then
// follow the row that is current.
void TfmDataPath::RefreshSentPack(int packNum) {
    {
        // Lasts to the end of the block, so the controls are enabled again before syncGrid reads
        // the new rows.
        kv::db::ControlsDisabled off(*qrySentPack);
        qrySentPack->close();
        SetSentPackNodeLine(*qrySentPack, 3);
        qrySentPack->open();
        if (packNum > 0) qrySentPack->locate(QStringLiteral("pack_num"), packNum);
    }
    syncGrid(gridSentPack, *qrySentPack);
    sentPackChanged();
}

// The number is stored before the refresh, because the list and the clean-up read the global
// value.
void TfmDataPath::NewPackNumberChanged(int newPackNumber) {
    kv::exchange::NewPackNumber = newPackNumber;
    gbNewPackContent->setTitle(QStringLiteral("Вміст нового пакету - пакету №") + QString::number(newPackNumber));
    RefreshNewPack(-1, QString(), 0, QDateTime());
}

// Empty when the list has no current row, so callers must handle the case of no package.
std::optional<int> TfmDataPath::CurrentSentPackNumber() const {
    if (const auto row = qrySentPack->current()) return n(*row, "Pack_num");
    return std::nullopt;
}

// Reads the program-wide number; the window keeps no copy that could fall behind.
int TfmDataPath::NewPackNumber() const { return kv::exchange::NewPackNumber; }

// ---- selection

QList<int> TfmDataPath::SelectedRequests(int page) const { return requestOrder_[page]->rows(); }
// Rows in the order of choice, possibly none although a row is current.
QList<int> TfmDataPath::SelectedSchools(int page) const { return schoolOrder_[page]->rows(); }

// Replaces the selection. Each row is selected by a call of its own, so SelectionOrder records
// them as given: rows 5 and 2 come back as 5, 2. Column 0 with the Rows flag extends to the whole
// row.
void TfmDataPath::SelectRequests(int page, const QList<int>& rows) {
    gridRequests[page]->clearSelection();
    for (int r : rows)
        gridRequests[page]->selectionModel()->select(requestModels_[page]->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TfmDataPath::SelectSchools(int page, const QList<int>& rows) {
    gridSchools[page]->clearSelection();
    for (int r : rows)
        gridSchools[page]->selectionModel()->select(schoolModels_[page]->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Goes through the grid, so the row slot runs as after a click and moves the query. If the row is
// already current, no signal comes and nothing is reloaded. The selection stays as it is.
void TfmDataPath::SetCurrentSchool(int page, int row) {
    gridSchools[page]->selectionModel()->setCurrentIndex(schoolModels_[page]->index(row, 0), QItemSelectionModel::NoUpdate);
}
void TfmDataPath::SetCurrentRequest(int page, int row) {
    gridRequests[page]->selectionModel()->setCurrentIndex(requestModels_[page]->index(row, 0), QItemSelectionModel::NoUpdate);
}
// The slot behind this reloads the package's institutions and requests too.
void TfmDataPath::SetCurrentSentPack(int row) {
    gridSentPack->selectionModel()->setCurrentIndex(sentPackModel_->index(row, 0), QItemSelectionModel::NoUpdate);
}

// Takes the row count from the query; the choice covers the rows listed under the current filter
// and institution.
void TfmDataPath::SelectAllRequests(int page) {
    QList<int> all;
    for (int r = 0; r < requests_[page]->rowCount(); ++r) all << r;
    SelectRequests(page, all);
    UpdateMenuState();
}

void TfmDataPath::SelectAllSchools(int page) {
    QList<int> all;
    for (int r = 0; r < schools_[page]->rowCount(); ++r) all << r;
    SelectSchools(page, all);
    UpdateMenuState();
}

// ---- menu state

void TfmDataPath::UpdateMenuState() {
    // During closing the filters are already released and the lists may be going away.
    if (closing_) return;
    const int page = shownPage();
    const bool rows = !requests_[page]->isEmpty();
    // True also when nothing is selected, because the current row then counts as the one request.
    // On the signed and new-package pages several institutions make it false: one request with two
    // institutions selected still gives the plural captions and no opening.
    const bool single = rows && SelectedRequests(page).size() <= 1 &&
                        ((page != pgSigned && page != pgNewPack) || SelectedSchools(page).size() <= 1);
    mnuSignRequest->setEnabled(page == pgNotSigned && rows);
    mnuUnsignRequest->setEnabled(page == pgSigned && rows);
    mnuAddIntoNewPack->setEnabled(page == pgSigned && rows);
    mnuRemoveRequestFromNewPack->setEnabled(page == pgNewPack && rows);
    mnuCheckRequestSign->setEnabled(page == pgNewPack && rows);
    mnuOpenRequest->setEnabled(page != pgSentPack && single);
    mnuSelectAll->setEnabled(page != pgSentPack && rows);
    // On the new-package page printing needs a request, on the sent page a package; on the other
    // two it is off.
    const bool print = page == pgNewPack ? rows : page == pgSentPack && !qrySentPack->isEmpty();
    for (QAction* a : {mnuPrintStud, mnuPrintPupil, popupPrintStud, popupPrintPupil}) a->setEnabled(print);
    switch (page) {
    case pgNotSigned:
        // The button takes text and state from the menu action, so the two cannot differ.
        mnuSignRequest->setText(single ? QStringLiteral("Підписати заявку") : QStringLiteral("Підписати заявки"));
        btnSignNotSignedRequest->setText(mnuSignRequest->text());
        btnSignNotSignedRequest->setEnabled(mnuSignRequest->isEnabled());
        break;
    case pgSigned:
        mnuAddIntoNewPack->setText(single ? QStringLiteral("Занести заявку в новий пакет") : QStringLiteral("Занести заявки в новий пакет"));
        btnAddSignedRequestIntoNewPack->setText(mnuAddIntoNewPack->text());
        btnAddSignedRequestIntoNewPack->setEnabled(mnuAddIntoNewPack->isEnabled());
        btnCancelRequestSign->setEnabled(mnuUnsignRequest->isEnabled());
        // Narrows what schoolChanged has set: with several institutions selected it would be
        // unclear which one to open.
        btnOpenSchool[pgSigned]->setEnabled(!schools_[pgSigned]->isEmpty() && SelectedSchools(pgSigned).size() <= 1);
        break;
    case pgNewPack:
        mnuRemoveRequestFromNewPack->setText(single ? QStringLiteral("Вилучити заявку з пакета") : QStringLiteral("Вилучити заявки з пакета"));
        btnRemoveRequestFromNewPack->setText(mnuRemoveRequestFromNewPack->text());
        btnRemoveRequestFromNewPack->setEnabled(mnuRemoveRequestFromNewPack->isEnabled());
        btnCheckRequestSign->setEnabled(mnuCheckRequestSign->isEnabled());
        break;
    default: break;
    }
    // Only the shown page's button is set; the others are set when their tab is shown, since the
    // tab change calls this method.
    if (page != pgSentPack) btnOpenRequest[page]->setEnabled(mnuOpenRequest->isEnabled());
}

// ---- commands

void TfmDataPath::SignCmd() {
    namespace rec = kv::crypto::records;
    // Several institutions take precedence over several requests, and those over the single
    // current request. Both selections are read before anything is signed, as a refresh of the
    // lists clears them.
    const QList<int> schools = SelectedSchools(pgNotSigned);
    const QList<int> requests = SelectedRequests(pgNotSigned);
    if (schools.size() > 1) {
        QList<int> ids;
        // Row numbers are turned into institution ids, which stay valid whatever happens to the
        // list.
        for (int r : schools) ids << n(schools_[pgNotSigned]->row(r), "School_id");
        rec::SignSchoolsRequests(*queryNoneSignedSchool, ids);
        gridSchools[pgNotSigned]->clearSelection();
        UpdateMenuState();
    } else if (requests.size() > 1) {
        rec::SignRequests(*requests_[pgNotSigned], requests, false);
        gridRequests[pgNotSigned]->clearSelection();
        requestChanged(pgNotSigned);
        UpdateMenuState();
    } else if (const auto row = requests_[pgNotSigned]->current()) {
        const rq::VersionKey k = keyOfRow(*row);
        rec::SignRequest(k.requestId, k.updateId, true, k.updateTime);
    }
    // A signed version moves from one page to the other, so both are reopened, whichever of the
    // three ways was taken.
    reopenSchools(pgNotSigned);
    reopenSchools(pgSigned);
}

// The signing dialog serves as the confirmation; refusing it leaves everything as it was. The
// lists are not reopened here: UnsignRequestList and UnsignRequest are left to report the change.
void TfmDataPath::UnsignCmd() {
    if (!chooseSigner(QStringLiteral("Підтвердити"))) return;
    const QList<int> selected = SelectedRequests(pgSigned);
    if (selected.size() > 1) {
        UnsignRequestList(*requests_[pgSigned], selected);
        gridRequests[pgSigned]->clearSelection();
        UpdateMenuState();
    } else if (const auto row = requests_[pgSigned]->current()) {
        rq::UnsignRequest(keyOfRow(*row), true);
    }
}

// Several selected institutions send all their signed, unpacked requests, and the selection in the
// request list is then ignored. Progress is shown only for this longer way.
void TfmDataPath::AddCmd() {
    WaitCursor wait;
    const QList<int> schools = SelectedSchools(pgSigned);
    if (schools.size() > 1) {
        SplashProgress progress(this);
        AddSchoolsIntoNewPack(*schools_[pgSigned], schools, &progress);
    } else {
        AddRequestsIntoNewPack(*requests_[pgSigned], SelectedRequests(pgSigned));
    }
    gridRequests[pgSigned]->clearSelection();
    UpdateMenuState();
}

// Puts versions of a sent package into the one being composed. With one institution these are the
// selected versions, or the current one if none is selected. With several it is every version
// listed for each: two institutions listing 5 and 2 versions add 7.
void TfmDataPath::AddFromSentCmd() {
    // A copy, so the loop is unaffected when the lists change while it moves through them.
    QList<int> schools = SelectedSchools(pgSentPack);
    if (schools.isEmpty() && schools_[pgSentPack]->currentIndex() >= 0) {
        schools = {schools_[pgSentPack]->currentIndex()};
        SelectSchools(pgSentPack, schools);
    }
    const bool many = schools.size() > 1;
    if (many) {
        // Query and grid both go to row 0, and the row slot reloads the requests if the grid stood
        // elsewhere. The loop below then starts with a request list that belongs to the query's
        // current institution.
        schools_[pgSentPack]->setCurrentIndex(0);
        SetCurrentSchool(pgSentPack, 0);
    }
    auto& db = schools_[pgSentPack]->database();
    {
        // One transaction spans all institutions and is committed after the last, so the package
        // does not end up with the versions of only some of them.
        kv::db::Transaction tx(db);
        for (int s : schools) {
            // Loads the requests of the next institution. It is skipped when the institution is
            // already current, because reloading would clear the request selection that the single
            // case still needs.
            if (schools_[pgSentPack]->currentIndex() != s) {
                schools_[pgSentPack]->setCurrentIndex(s);
                schoolChanged(pgSentPack);
            }
            ListQuery& list = *requests_[pgSentPack];
            QList<int> rows = SelectedRequests(pgSentPack);
            if (many) {
                rows.clear();
                for (int r = 0; r < list.rowCount(); ++r) rows << r;
            } else if (rows.isEmpty() && list.currentIndex() >= 0) {
                rows = {list.currentIndex()};
            }
            // Sends no notice of its own, which is why one follows at the end.
            AddVersionsIntoNewPack(list, rows);
        }
        tx.commit();
    }
    const auto cur = requests_[pgSentPack]->current();
    // With no current request the notice names none: an empty key and institution -1. It goes out
    // after the commit, so the refreshed list sees the new contents.
    const rq::VersionKey k = cur ? keyOfRow(*cur) : rq::VersionKey{};
    rq::NotifyRequestStatus(cur ? n(*cur, "School_id") : -1, k.requestId, k.updateId, k.updateTime, rq::dpNewPack, true);
}

// A removed version leaves this page and can appear among the signed ones again, so both pages are
// named in the notice. The list function does not broadcast, hence the call here; for a single
// request RemoveRequestFromPack receives the same flags.
void TfmDataPath::RemoveCmd() {
    WaitCursor wait;
    const QList<int> selected = SelectedRequests(pgNewPack);
    if (selected.size() > 1) {
        RemoveRequestListFromPack(*requests_[pgNewPack], selected);
        rq::NotifyRequestStatus(schoolIds_[pgNewPack], QString(), 0, QDateTime(), rq::dpSigned | rq::dpNewPack, true);
        gridRequests[pgNewPack]->clearSelection();
        UpdateMenuState();
    } else if (const auto row = requests_[pgNewPack]->current()) {
        rq::RemoveRequestFromPack(keyOfRow(*row), rq::dpSigned | rq::dpNewPack, true);
    }
}

void TfmDataPath::ClearCmd() {
    if (!kv::sys::askYesNo(this, ClearQuestion(kv::exchange::NewPackNumber))) return;
    // ClearNewPack walks the rows of this list, so institutions hidden by a filter would keep
    // their versions in the package. The request filter, in contrast, stays and is passed on:
    // versions it hides are not removed.
    if (schoolFilters_[pgNewPack]) RemoveSchoolFilterCmd(pgNewPack);
    {
        // The block ends the progress window before the selection and menus are touched.
        SplashProgress progress(this);
        ClearNewPack(*schools_[pgNewPack], *requests_[pgNewPack], requestFilters_[pgNewPack].get(), &progress);
    }
    gridRequests[pgNewPack]->clearSelection();
    UpdateMenuState();
}

void TfmDataPath::CheckCmd() {
    {
        SplashProgress progress(this);
        // Declared after `progress` and so destroyed before it: the scope closes the window, and
        // the destructor of `progress` then finds nothing left to close.
        ProgressScope scope(&progress, kCheckCaption, QString(), true, false);
        // Takes all versions of the package, not just those of the institution or filter on
        // screen.
        OpenPackVersions(*querySchoolList, kv::exchange::NewPackNumber);
        CheckAnswers answers;
        // Asked once per failing row until the operator answers Abort or Yes to all.
        answers.ask = [this](const QString& text) {
            if (dataPathDialogs().askBadSign) return dataPathDialogs().askBadSign(text);
            return kv::requests::texts::AskWarning(this, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort | QMessageBox::YesToAll,
                                                   kv::sys::MsgKind::Error);
        };
        answers.chooseSigner = [] { return chooseSigner(QStringLiteral("Перепідписати")); };
        CheckRequestSigns(*querySchoolList, answers, &progress);
    }
    // Shown after the block, when the progress window and its wait cursor are gone.
    kv::sys::showInfo(this, kMsgCheckDone);
    UpdateMenuState();
}

// Works on the current request, not on the selection. The test for the sent page is needed because
// the menu action and buttons share this command.
void TfmDataPath::OpenRequestCmd() {
    const int page = shownPage();
    if (page == pgSentPack) return;
    if (const auto row = requests_[page]->current()) {
        const rq::VersionKey k = keyOfRow(*row);
        rq::OpenRequestHistory(k.requestId, k.updateId, k.updateTime);
    }
    UpdateMenuState();
}

void TfmDataPath::OpenSchoolCmd(int page) {
    const auto row = schools_[page]->current();
    if (!row) return;
    // The hook is a replaceable function and may be empty; then nothing opens.
    if (const auto& open = kv::requests::requestWindowHooks().openZakladList) open(n(*row, "School_id"), QString());
}

// Passes the current institution and a package number: the composed package on its page, the
// current sent one on the sent page, or 0 if there is none there. On the first two pages it does
// nothing.
void TfmDataPath::PrintConfirmation(bool students) {
    const int page = shownPage();
    int school = -1, pack = 0;
    if (page == pgNewPack) {
        school = schoolIds_[pgNewPack];
        pack = kv::exchange::NewPackNumber;
    } else if (page == pgSentPack) {
        school = schoolIds_[pgSentPack];
        pack = CurrentSentPackNumber().value_or(0);
    } else {
        return;
    }
    if (students) kv::reports::ShowStudentCardsConfirmation(school, pack);
    else kv::reports::ShowPupilCardsConfirmation(school, pack);
}

// No list is refreshed here; forming reaches this window through the hooks that the constructor
// sets.
void TfmDataPath::FormNewPackCmd() {
    WidgetFormingUi ui(this);
    FormNewPack(kv::core::RequireDataModule(), ui);
}

// Without a current package the command ends silently, although the button is normally disabled
// then.
void TfmDataPath::FormSentPackCmd() {
    const auto pack = CurrentSentPackNumber();
    if (!pack) return;
    WidgetFormingUi ui(this);
    FormSentPack(kv::core::RequireDataModule(), ui, *pack);
}

void TfmDataPath::CheckSentPackCmd() {
    const auto pack = CurrentSentPackNumber();
    if (!pack) return;
    WidgetFormingUi ui(this);
    // Only checks, so it needs the interface object and the number but not the data module.
    CheckSentPack(ui, *pack);
}

// Takes ownership; null removes the filter. The old filter is destroyed by the assignment, so the
// list is rebuilt right after it. The sent page goes through sentPackChanged, which rebuilds the
// institution list of the current package.
void TfmDataPath::SetSchoolFilter(int page, std::unique_ptr<kv::core::TSchoolFilter> filter) {
    schoolFilters_[page] = std::move(filter);
    sbSchoolUnfilter[page]->setEnabled(bool(schoolFilters_[page]));
    if (page == pgSentPack) sentPackChanged();
    else reopenSchools(page);
}

void TfmDataPath::SchoolFilterCmd(int page) {
    // Receives the filter slot, the query and the button, so they are its to update; what remains
    // here is the grid and the lists below it. False means there is nothing to refresh.
    if (!kv::hierarchy::ChooseSchoolFilter(this, schoolFilters_[page], *schools_[page], SchoolFilterLine(page), sbSchoolUnfilter[page]))
        return;
    syncGrid(gridSchools[page], *schools_[page]);
    schoolChanged(page);
}

void TfmDataPath::RemoveSchoolFilterCmd(int page) { SetSchoolFilter(page, nullptr); }

// Takes ownership; null removes the filter. The institution stays the same, and schoolChanged
// reloads its requests with the new filter.
void TfmDataPath::SetRequestFilter(int page, std::unique_ptr<kv::core::TRequestFilter> filter) {
    requestFilters_[page] = std::move(filter);
    sbRequestUnfilter[page]->setEnabled(bool(requestFilters_[page]));
    schoolChanged(page);
}

void TfmDataPath::RequestFilterCmd(int page) {
    namespace flt = kv::requests::filters;
    // Owns a dialog for this call alone, used when the program's shared one does not exist;
    // otherwise it stays empty.
    std::unique_ptr<flt::TfmSearchRequest> own;
    flt::TfmSearchRequest* d = flt::fmSearchRequest;
    if (!d) d = (own = std::make_unique<flt::TfmSearchRequest>(this)).get();
    d->SchoolId = schoolIds_[page];
    // Lent to the dialog as a raw pointer while it runs. It is taken back right after exec,
    // because SetRequestFilter destroys the old filter and the shared dialog lives on.
    d->CurrentFilter = requestFilters_[page].get();
    const bool ok = d->exec() == QDialog::Accepted;
    d->CurrentFilter = nullptr;
    if (!ok) return;
    SetRequestFilter(page, d->GetRequestFilter());
}

void TfmDataPath::RemoveRequestFilterCmd(int page) { SetRequestFilter(page, nullptr); }

// A null pointer clears the filter. ApplyPackOutFilter reopens the list, so the grid and
// everything below the package are synced afterwards.
void TfmDataPath::SetPackOutFilter(const PackOutFilter* filter) {
    ApplyPackOutFilter(*qrySentPack, filter);
    sbUnfilterPack->setEnabled(filter != nullptr);
    syncGrid(gridSentPack, *qrySentPack);
    sentPackChanged();
}

void TfmDataPath::SentPackFilterCmd() {
    std::unique_ptr<TfmFilterPackOut> own;
    TfmFilterPackOut* d = fmFilterPackOut;
    if (!d) d = (own = std::make_unique<TfmFilterPackOut>(this)).get();
    if (d->exec() != QDialog::Accepted) return;
    // A local copy, valid until the end of this call; it is passed by address because null means
    // "no filter".
    const PackOutFilter f = d->Filter();
    SetPackOutFilter(&f);
}

void TfmDataPath::RemoveSentPackFilterCmd() { SetPackOutFilter(nullptr); }

// ---- the program's side

QWidget* CreateDataPath(QWidget* parent) { return new TfmDataPath(parent); }

// Announces the window and its filter dialog to the program. Nothing is created at this point; the
// functions run when the program calls them.
void RegisterDataPath() {
    kv::core::mainServices().createDataPath = [](QWidget* parent) { return CreateDataPath(parent); };
    auto& hooks = kv::core::startupHooks();
    // Creates the dialog at most once and returns its title. It has no parent, so no other object
    // deletes it.
    hooks.longLivedWindows.push_back({QStringLiteral("TfmFilterPackOut"), [] {
                                          if (!fmFilterPackOut) fmFilterPackOut = new TfmFilterPackOut;
                                          return fmFilterPackOut->windowTitle();
                                      }});
    // Frees the dialog at shutdown. Setting the pointer to null lets SentPackFilterCmd fall back
    // to a dialog of its own instead of using a deleted one.
    hooks.shutdown.push_back([] {
        delete fmFilterPackOut;
        fmFilterPackOut = nullptr;
    });
}

} // namespace kv::exchange::datapath
