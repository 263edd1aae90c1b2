/*
 * Shows one request on two tabs: its present questionnaires with the commands on them, and its
 * blocks of changes with the questionnaires of the chosen block. RefreshRequestStatus() reads the
 * request's latest state and derives from it the block key, the document type and which controls
 * are enabled; the commands then build their keys from that stored block. The lists live in query
 * objects that grid models read, and listChanged() and blockChanged() bring grid, photo, caption
 * and buttons back in step after a query has changed. Queries come first, then widgets, then
 * menus, then the first refresh. Once closing_ is set, the refresh entry points return without
 * touching anything.
 */
#include "requests/window/frmRequest.h"

#include "core/appsettings.h"
#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/mytypes.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/text/qt_text.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"
#include "requests/changeblocks.h"
#include "requests/photocodec.h"
#include "requests/requestops.h"
#include "requests/window/anketabufferops.h"
#include "requests/window/anketaphoto.h"
#include "requests/window/frmAnketa.h"
#include "requests/window/listquerymodel.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::requests {

using kv::core::dmData;

namespace {

// The current list and the history list both start with this select. The cell functions and the
// photo reader take a whole row, and the cells fetch fields by name, so a column dropped here
// would silently come out as blank text in the grids.
const QString kAnketaColumns = QStringLiteral(
    "Select Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, Dp_class, Pers_doc_type, "
    "Pers_doc_seria, Pers_doc_num, Ipn, Study_begin, Study_end, Payment, History, HostelNumber from Anketa");
// The coalesce keeps rows whose oper is null: in SQL a null compared with '2' gives null, not
// true, and such rows would drop out of the list. The text ends at "request_id=", so the condition
// is incomplete until an id follows it.
const QString kCurrentCondition = QStringLiteral("where history='0' and coalesce(oper,'')<>'2' and request_id=");
// Stands in for the condition above while the cancelled questionnaires are shown. It has no test
// on history, so a cancelled row is listed whatever its history mark is.
const QString kCancelledCondition = QStringLiteral("where oper='2' and request_id=");

// A null field, or a name the row does not have, comes back as an empty string, so callers need no
// separate null test.
QString s(const QSqlRecord& r, const char* f) { return r.value(f).toString(); }

// The button is made without a parent and gets its owner when the caller puts it into a layout.
QToolButton* speedButton(const QString& text, const QString& hint) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// The cast goes from the widget to an interface it may also implement, so windows without that
// interface give null and are skipped. Commands ask this before they refresh the counts that the
// tree shows.
bool treeExists() {
    for (QWidget* w : RequestChildWindows())
        if (auto* v = dynamic_cast<RequestViewRefresh*>(w); v && v->ViewKind() == RequestViewKind::Tree) return true;
    return false;
}

} // namespace

// The order of steps matters. The models built in buildForm() need the query objects, buildMenus()
// captures pointers to buttons, and RefreshRequestStatus() sets the state of both buttons and menu
// actions, so it can run only after the two build steps.
TfmRequest::TfmRequest(const QString& requestId, QWidget* parent) : QWidget(parent) {
    // Ids are held to 12 characters. AcceptsDrag() cuts a dragged id the same way, so the two can
    // be compared directly.
    requestId_ = (requestId.isEmpty() ? OpeningRequestId() : requestId).left(12);
    setWindowTitle(QStringLiteral("Заявка"));
    setAcceptDrops(true);
    auto& db = dmData->dbKVELOR;
    QStringList lines(8);
    lines[0] = kAnketaColumns;
    lines[1] = kCurrentCondition;
    qrGetAnketa = std::make_unique<kv::db::ListQuery>(db, lines, QStringLiteral("qrGetAnketa"));
    qrHistory = std::make_unique<kv::db::ListQuery>(db, QStringList{}, QStringLiteral("qrHistory"));
    qrHAnketa = std::make_unique<kv::db::ListQuery>(db, QStringList{}, QStringLiteral("qrHAnketa"));
    buildForm();
    buildMenus();

    // The school is read a few lines below, so 0 is passed here. RefreshRequestStatus() compares
    // it with schoolId_ and goes on only while that still holds 0.
    RefreshRequestStatus(0, requestId_);
    // A request without a valid status has already sent the window to closeWindow(); filling the
    // lists for it would be pointless.
    if (closing_) return;
    QSqlRecord last;
    if (GetRequestStatus(requestId_, &last) >= 0) schoolId_ = last.value("School_id").toInt();
    // Keeps the 192 by 240 proportion at the label's fixed width: 144 * 240 / 192 = 180, the same
    // size as the history photo.
    imgPhoto->setFixedHeight(qRound(imgPhoto->width() * 240.0 / 192.0));
    rebuildList();
    fillRekv();
    rxdbgAnketa->resizeColumnsToContents();
    // Fitting to contents can make the name column very narrow, for instance in an empty list, so
    // it is widened again to at least 240 pixels.
    rxdbgAnketa->setColumnWidth(0, std::max(rxdbgAnketa->columnWidth(0), 240));
    rxdbgAnketa->setFocus();
    try {
        kv::core::Preference.TitleHeight = kv::core::IniTitleHeight();
    } catch (const std::exception&) {
        // no settings file: the preference keeps its default
    }
}

// The models read the list queries, which go with the members: the grids must let go of them first.
TfmRequest::~TfmRequest() {
    for (QTableView* grid : {rxdbgAnketa, rxdbgBlock, rxdbgHistoryAnketa}) grid->setModel(nullptr);
    // The models are children of this window, and QObject deletes children only after the members
    // of the derived class have been destroyed. Deleting them here puts them before the queries,
    // and also takes them off the child list, so they are not deleted twice.
    delete anketaModel_;
    delete blockModel_;
    delete hAnketaModel_;
}

// Builds both tabs and the bottom bar, then connects the signals. The connections come last
// because a view has a usable selection model only after setModel(); giving a grid another model
// later would leave the row handlers attached to the old selection model.
void TfmRequest::buildForm() {
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    menuBar = new QMenuBar(this);
    main->setMenuBar(menuBar);

    pgcRequest = new QTabWidget;
    auto* current = new QWidget;
    auto* cl = new QVBoxLayout(current);
    cl->setContentsMargins(2, 2, 2, 2);
    auto* splitter = new QSplitter(Qt::Vertical);
    auto* props = new QWidget;
    auto* pl = new QVBoxLayout(props);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QStringLiteral("Реквізити заявки")));
    auto* propsRow = new QHBoxLayout;
    memRequestProps = new QPlainTextEdit;
    memRequestProps->setReadOnly(true);
    memRequestProps->setMaximumHeight(150);
    propsRow->addWidget(memRequestProps, 1);
    auto* reqButtons = new QVBoxLayout;
    btZmin = new QPushButton(QStringLiteral("Змінити реквізити"));
    btDel = new QPushButton(QStringLiteral("Вилучити заявку"));
    btSign = new QPushButton(QStringLiteral("Підписати заявку"));
    buttonUnsign = new QPushButton(QStringLiteral("Змінити заявку"));
    for (QPushButton* b : {btZmin, btDel, btSign, buttonUnsign}) reqButtons->addWidget(b);
    reqButtons->addStretch();
    propsRow->addLayout(reqButtons);
    pl->addLayout(propsRow);
    splitter->addWidget(props);

    auto* list = new QWidget;
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    lblAnketa = new QLabel(QStringLiteral("Анкети"));
    ll->addWidget(lblAnketa);
    auto* gridRow = new QHBoxLayout;
    rxdbgAnketa = new QTableView;
    rxdbgAnketa->setObjectName(QStringLiteral("rxdbgAnketa"));
    rxdbgAnketa->setSelectionBehavior(QAbstractItemView::SelectRows);
    rxdbgAnketa->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rxdbgAnketa->verticalHeader()->setDefaultSectionSize(22);
    anketaModel_ = new ListQueryModel(*qrGetAnketa, this);
    rxdbgAnketa->setModel(anketaModel_);
    gridRow->addWidget(rxdbgAnketa, 1);
    gbPhoto = new QGroupBox(QStringLiteral("Фотографія"));
    imgPhoto = new QLabel;
    imgPhoto->setFixedWidth(144);
    imgPhoto->setAlignment(Qt::AlignCenter);
    // Stays hidden until showCurrentPhoto() finds a single row whose photo may be shown.
    imgPhoto->hide();
    auto* gpl = new QVBoxLayout(gbPhoto);
    gpl->addWidget(imgPhoto);
    gpl->addStretch();
    gridRow->addWidget(gbPhoto);
    ll->addLayout(gridRow);
    auto* listBar = new QHBoxLayout;
    sbAnketaFilter = speedButton(QStringLiteral("Фільтрування анкет"), QStringLiteral("Фільтрування анкет"));
    sbCancelAnketaFilter = speedButton(QStringLiteral("Зняти фільтр"), QStringLiteral("Зняти фільтр"));
    sbCancelAnketaFilter->setEnabled(false);
    speedRecycle = speedButton(QStringLiteral("Скасовані анкети"), QStringLiteral("Скасовані анкети"));
    speedRecycle->setCheckable(true);
    btAddAnketa = new QPushButton(QStringLiteral("Нова анкета"));
    btZminAnketa = new QPushButton(QStringLiteral("Змінити анкету"));
    btDelAnketa = new QPushButton(QStringLiteral("Вилучити анкету"));
    for (QWidget* w : {static_cast<QWidget*>(sbAnketaFilter), static_cast<QWidget*>(sbCancelAnketaFilter),
                       static_cast<QWidget*>(speedRecycle)})
        listBar->addWidget(w);
    listBar->addStretch();
    for (QPushButton* b : {btAddAnketa, btZminAnketa, btDelAnketa}) listBar->addWidget(b);
    ll->addLayout(listBar);
    splitter->addWidget(list);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    cl->addWidget(splitter);
    pgcRequest->addTab(current, QStringLiteral("Поточний стан"));

    auto* history = new QWidget;
    auto* hl = new QVBoxLayout(history);
    auto* hsplit = new QSplitter(Qt::Vertical);
    auto* gbBlocks = new QGroupBox(QStringLiteral("Блоки змін до заявки"));
    auto* bl = new QVBoxLayout(gbBlocks);
    rxdbgBlock = new QTableView;
    rxdbgBlock->setSelectionBehavior(QAbstractItemView::SelectRows);
    rxdbgBlock->setSelectionMode(QAbstractItemView::SingleSelection);
    blockModel_ = new ListQueryModel(*qrHistory, this);
    blockModel_->setColumns({
        {"update_id", QStringLiteral("№ змін"), {}, {}},
        {"Dat", QStringLiteral("Час підпису"),
         [](const QSqlRecord& r) {
             // The time is shown only for a valid value earlier than OpenUpdateTime(). A block
             // that carries that time or a later one gets an empty cell instead of a meaningless
             // date.
             const QDateTime t = AsDateTime(r.value("update_time"));
             return t.isValid() && t < kv::core::OpenUpdateTime() ? kv::text::dateTimeText(t) : QString();
         }, {}},
        {"Nname", QStringLiteral("Заклад"), {}, {}},
        {"Faculty", QStringLiteral("Факультет"),
         [](const QSqlRecord& r) {
             // A request without a faculty is answered here, before the name lookup would be made
             // with an empty id.
             if (r.isNull("Faculty_ID")) return QString();
             return kv::core::GetFacultyName(r.value("School_ID").toString(), r.value("Faculty_ID").toString());
         }, {}},
        {"Group_Name", QStringLiteral("Група"), {}, {}},
        {"History", QStringLiteral("history"), {}, {}},
    });
    rxdbgBlock->setModel(blockModel_);
    bl->addWidget(rxdbgBlock);
    btCancelUpdate = new QPushButton(QStringLiteral("Скасувати блок змін до заявки"));
    bl->addWidget(btCancelUpdate, 0, Qt::AlignRight);
    hsplit->addWidget(gbBlocks);
    gbAnketa = new QGroupBox(QStringLiteral("Анкета"));
    auto* al = new QVBoxLayout(gbAnketa);
    auto* hRow = new QHBoxLayout;
    rxdbgHistoryAnketa = new QTableView;
    rxdbgHistoryAnketa->setObjectName(QStringLiteral("rxdbgHistoryAnketa"));
    rxdbgHistoryAnketa->setSelectionBehavior(QAbstractItemView::SelectRows);
    rxdbgHistoryAnketa->setSelectionMode(QAbstractItemView::SingleSelection);
    hAnketaModel_ = new ListQueryModel(*qrHAnketa, this);
    rxdbgHistoryAnketa->setModel(hAnketaModel_);
    hRow->addWidget(rxdbgHistoryAnketa, 1);
    gbHistoryPhoto = new QGroupBox(QStringLiteral("Фотографія"));
    imgHistoryPhoto = new QLabel;
    imgHistoryPhoto->setFixedSize(144, 180);
    imgHistoryPhoto->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(gbHistoryPhoto))->addWidget(imgHistoryPhoto);
    hRow->addWidget(gbHistoryPhoto);
    al->addLayout(hRow);
    btCancelAOper = new QPushButton(QStringLiteral("Скасувати операцію над анкетою"));
    al->addWidget(btCancelAOper, 0, Qt::AlignRight);
    hsplit->addWidget(gbAnketa);
    hl->addWidget(hsplit);
    pgcRequest->addTab(history, QStringLiteral("Історія заявки"));
    main->addWidget(pgcRequest, 1);

    auto* bottom = new QHBoxLayout;
    sbOpenZaklad = speedButton(QStringLiteral("Заклад"), QStringLiteral("Відкрити заклад"));
    sbPrintRequest = speedButton(QStringLiteral("Друк"), QStringLiteral("Друкувати заявку"));
    spPreferences = speedButton(QStringLiteral("Настройки"), QStringLiteral("Настройки заявки для друку"));
    sbNonData = speedButton(QStringLiteral("Неповна інформація"), QStringLiteral("Неповна інформація"));
    for (QToolButton* b : {sbOpenZaklad, sbPrintRequest, spPreferences, sbNonData}) bottom->addWidget(b);
    lblRequestStatus = new QLabel;
    QFont bold = lblRequestStatus->font();
    bold.setBold(true);
    lblRequestStatus->setFont(bold);
    bottom->addWidget(lblRequestStatus, 1);
    btClose = new QPushButton(QStringLiteral("Закрити"));
    bottom->addWidget(btClose);
    main->addLayout(bottom);

    // Both grids and both models must exist by now, because the ordinary layout sets the columns
    // of the two together. RefreshRequestStatus() calls it again when the document type it reads
    // differs from the one stored.
    setAnketaColumns();

    // Commands.
    connect(btClose, &QPushButton::clicked, this, [this] { closeWindow(); });
    connect(btAddAnketa, &QPushButton::clicked, this, [this] { AddAnketaCmd(); });
    connect(btZminAnketa, &QPushButton::clicked, this, [this] { ZminAnketaCmd(); });
    connect(btDelAnketa, &QPushButton::clicked, this, [this] { DelAnketaCmd(); });
    // The key is put together at the click, not when the signal is connected, so the command works
    // on the block that the last status refresh stored. The refresh afterwards picks up a changed
    // type, caption or block.
    connect(btZmin, &QPushButton::clicked, this, [this] {
        run([this] {
            ZminRequest({requestId_, block_, blockTime_}, nullptr);
            RefreshRequestStatus(schoolId_, requestId_);
        });
    });
    connect(btDel, &QPushButton::clicked, this, [this] { run([this] { DeleteRequest({requestId_, block_, blockTime_}); }); });
    connect(btSign, &QPushButton::clicked, this, [this] {
        if (requestWindowHooks().signRequest) run([this] { requestWindowHooks().signRequest({requestId_, block_, blockTime_}); });
    });
    connect(buttonUnsign, &QPushButton::clicked, this, [this] { run([this] { PrepareRequestChange({requestId_, block_, blockTime_}); }); });
    connect(sbOpenZaklad, &QToolButton::clicked, this, [this] {
        if (requestWindowHooks().openZakladList) requestWindowHooks().openZakladList(schoolId_, requestId_);
    });
    connect(sbPrintRequest, &QToolButton::clicked, this, [this] {
        run([this] {
            // The type is read from the database at the moment of printing. Types 11 and 12 go to
            // the certificate hook and the rest to the diploma hook; a missing value turns into 0
            // and so also goes to the latter.
            const QVariant okr = dmData->dbKVELOR.scalar(QStringLiteral("SELECT Okr FROM Request WHERE Request_ID=:Request_ID"),
                                                         {{"Request_ID", requestId_}});
            const int type = okr.toInt();
            auto& h = requestWindowHooks();
            auto& print = type == 11 || type == 12 ? h.printCertRequest : h.printDiplRequest;
            if (print) print(requestId_, true);
        });
    });
    connect(spPreferences, &QToolButton::clicked, this, [this] {
        if (requestWindowHooks().showPreferences) requestWindowHooks().showPreferences(this);
    });
    connect(sbNonData, &QToolButton::clicked, this, [this] {
        auto& h = requestWindowHooks();
        // The report needs both hooks: the first asks for the options, and a false answer from it
        // ends the command before the report is made.
        if (!h.nonDataOptions || !h.nonDataReport) return;
        if (!h.nonDataOptions(this)) return;
        h.nonDataReport(this, requestId_);  // also for an empty or filtered-empty list
    });
    connect(sbAnketaFilter, &QToolButton::clicked, this, [this] {
        auto& hook = requestWindowHooks().anketaFilter;
        if (!hook) return;
        // The hook works on a copy, so leaving its dialog without accepting keeps the filter in
        // force as it was. An accepted dialog that returns no filter also changes nothing;
        // removing a filter is the job of the button next to it.
        std::optional<kv::core::TAnketaFilter> f = filter_;
        if (!hook(this, Okr(), f) || !f) return;
        filter_ = std::move(f);
        sbCancelAnketaFilter->setEnabled(true);
        run([this] { rebuildList(); });
    });
    connect(sbCancelAnketaFilter, &QToolButton::clicked, this, [this] {
        filter_.reset();
        sbCancelAnketaFilter->setEnabled(false);
        run([this] { rebuildList(); });
    });
    // Connected to toggled rather than clicked, so the list also follows when code changes the
    // checked state. By the time SetRecycle() runs, isChecked() already gives the new state, which
    // rebuildList() depends on.
    connect(speedRecycle, &QToolButton::toggled, this, [this](bool down) { SetRecycle(down); });
    connect(rxdbgAnketa->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    connect(rxdbgAnketa, &QTableView::doubleClicked, this, [this] {
        // A double click obeys the same state as the button, so on an empty list it does nothing.
        if (btZminAnketa->isEnabled()) ZminAnketaCmd();
    });
    connect(pgcRequest, &QTabWidget::currentChanged, this, [this](int i) {
        // The history is read on entering its tab, not when the window opens. The signal comes
        // only on a change of tab, so choosing the tab that is already open does not read it
        // again.
        if (i == 1) run([this] { enterHistory(); });
    });
    connect(btCancelUpdate, &QPushButton::clicked, this, [this] {
        // The key is copied out before the command runs, because cancelling the block can change
        // the very list the key was taken from.
        const auto b = selectedBlock();
        if (!b) return;
        run([this, b] {
            CancelRequestBlock(*b);
            // Cancelling may have left the request without a valid status and closed the window;
            // the history is read again only if it is still open.
            if (!closing_) enterHistory();
        });
    });
    connect(btCancelAOper, &QPushButton::clicked, this, [this] {
        const auto row = qrHAnketa->current();
        if (!row) return;
        run([this, row] {
            // The operation works on a history row but is also given the current list with its
            // filter and sort field, since undoing it can change that list too. An empty sort
            // field is passed on as no sorting at all. The grid then needs listChanged() to show
            // the result.
            CancelAnketaOper(*row, qrGetAnketa.get(), filter_ ? &*filter_ : nullptr,
                             sortField_.isEmpty() ? std::nullopt : std::optional<QString>(sortField_));
            listChanged();
        });
    });
    // The grids' selection models live as long as their views: the lists follow the current row.
    connect(rxdbgAnketa->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        // While code reloads a model or sets the current row, the grid reports row changes that
        // the operator did not make. Acting on them would move the query's position and load
        // photos in the middle of the reload, so the three row handlers return while this flag is
        // set, and the reloading method does their work itself at the end.
        if (updatingGrid_) return;
        if (now.isValid()) qrGetAnketa->setCurrentIndex(now.row());
        showCurrentPhoto();
    });
    connect(rxdbgBlock->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_) return;
        if (now.isValid()) qrHistory->setCurrentIndex(now.row());
        // Another block means another set of questionnaires, so the lower grid is queried again.
        // This goes through run() because it reads the database.
        run([this] { blockChanged(); });
    });
    connect(rxdbgHistoryAnketa->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_) return;
        if (now.isValid()) qrHAnketa->setCurrentIndex(now.row());
        historyAnketaChanged();
    });
    // Mouse events of a table arrive at its viewport, not at the view itself, so the filter has to
    // sit there. The two photo labels are watched for the double click that opens the viewer.
    rxdbgAnketa->viewport()->installEventFilter(this);
    for (QLabel* img : {imgPhoto, imgHistoryPhoto}) img->installEventFilter(this);
    // The form and the grid carry the popup; a right press on the grid opens the drag menu instead
    // (see eventFilter), so the popup comes there from the keyboard only.
    rxdbgAnketa->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rxdbgAnketa, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmRequestOper->popup(rxdbgAnketa->viewport()->mapToGlobal(p)); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { pmRequestOper->popup(mapToGlobal(p)); });
}

// Builds the popup, the drag menu and the menu bar. Many items just click the matching button, so
// the command and its conditions are kept in one place; the buttons must exist before this runs,
// as their pointers are captured here.
void TfmRequest::buildMenus() {
    auto act = [this](QMenu* m, const QString& text, const char* name, std::function<void()> f) {
        QAction* a = m->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
        return a;
    };
    // The enabled test is made when the item is chosen, so an item left enabled still cannot start
    // a command whose button is disabled.
    auto click = [](QAbstractButton* b) { return [b] { if (b->isEnabled()) b->click(); }; };
    pmRequestOper = new QMenu(this);
    miSignRequest = act(pmRequestOper, QStringLiteral("Підписати заявку"), "miSignRequest", click(btSign));
    popUnsignRequest = act(pmRequestOper, QStringLiteral("Змінити заявку"), "popUnsignRequest", click(buttonUnsign));
    miZminRequest = act(pmRequestOper, QStringLiteral("Змінити реквізити заявки"), "miZminRequest", click(btZmin));
    miDelRequest = act(pmRequestOper, QStringLiteral("Вилучити заявку"), "miDelRequest", click(btDel));
    pmRequestOper->addSeparator();
    // After the copy the refresh gets a null source. RefreshRequestCont() takes that as a change
    // made elsewhere and builds the list again from the database.
    popIncludeToApdate = act(pmRequestOper, QStringLiteral("Всі анкети в останній блок змін"), "popIncludeToApdate",
                             [this] { run([this] { CopyAnketasToBlock(requestId_, block_, false, blockTime_); RefreshAllRequestCont(requestId_, nullptr); }); });
    pmRequestOper->addSeparator();
    miAddAnketa = act(pmRequestOper, QStringLiteral("Нова анкета"), "miAddAnketa", click(btAddAnketa));
    miZminAnketa = act(pmRequestOper, QStringLiteral("Змінити анкету"), "miZminAnketa", click(btZminAnketa));
    miDelAnketa = act(pmRequestOper, QStringLiteral("Вилучити анкету"), "miDelAnketa", click(btDelAnketa));
    pmRequestOper->addSeparator();
    miOpenZaklad = act(pmRequestOper, QStringLiteral("Відкрити заклад"), "miOpenZaklad", click(sbOpenZaklad));
    miPrintRequest = act(pmRequestOper, QStringLiteral("Друкувати заявку"), "miPrintRequest", click(sbPrintRequest));
    miOtherBases = pmRequestOper->addMenu(QStringLiteral("Сумісність з іншими базами"));
    miOtherBases->menuAction()->setVisible(false);
    miImportText = act(miOtherBases, QStringLiteral("Імпорт даних у текстовому форматі"), "miImportText", [this] {
        if (requestWindowHooks().importText) run([this] { requestWindowHooks().importText(this, {requestId_, block_, blockTime_}); });
    });
    miExportText = act(miOtherBases, QStringLiteral("Експорт даних у текстовий формат"), "miExportText", [this] {
        if (requestWindowHooks().exportText) run([this] { requestWindowHooks().exportText(this, {requestId_, block_, blockTime_}); });
    });
    pmRequestOper->addSeparator();
    // Shared by the popup and the tools menu. The request id comes from the current row, so with
    // an empty list nothing opens.
    auto gallery = [this] {
        if (const auto row = qrGetAnketa->current(); row && requestWindowHooks().photoGallery)
            requestWindowHooks().photoGallery(this, s(*row, "Request_id"));
    };
    popupPhotoGallery = act(pmRequestOper, QStringLiteral("Фото галерея"), "popupPhotoGallery", gallery);
    // Copies the state and captions of the buttons just before the popup is seen. The status
    // refresh and listChanged() therefore need to keep only the buttons right for these items.
    connect(pmRequestOper, &QMenu::aboutToShow, this, [this] {
        miZminRequest->setEnabled(btZmin->isEnabled());
        miDelRequest->setEnabled(btDel->isEnabled());
        miSignRequest->setEnabled(btSign->isEnabled());
        miSignRequest->setText(btSign->text());
        miAddAnketa->setEnabled(btAddAnketa->isEnabled());
        miDelAnketa->setEnabled(btDelAnketa->isEnabled());
        miZminAnketa->setText(btZminAnketa->text());
        miImportText->setEnabled(btAddAnketa->isEnabled() && bool(requestWindowHooks().importText));
        miExportText->setEnabled(bool(requestWindowHooks().exportText));
        popupPhotoGallery->setEnabled(bool(requestWindowHooks().photoGallery) && !qrGetAnketa->isEmpty());
    });

    pmDrag = new QMenu(this);
    popCopy = act(pmDrag, QStringLiteral("Скопіювати"), "popCopy", [this] { CopyCmd(); });
    popPaste = act(pmDrag, QStringLiteral("Вставити"), "popPaste", [this] { PasteCmd(); });
    pmDrag->addSeparator();
    popSelectAll = act(pmDrag, QStringLiteral("Вибрати всі"), "popSelectAll", [this] { SelectAllCmd(); });
    // The copy buffer belongs to the program and not to this window, so it may have been filled
    // since the last refresh. Paste is worked out anew as the menu opens.
    connect(pmDrag, &QMenu::aboutToShow, this, [this] { updatePasteEnabled(); });

    MenuTools = menuBar->addMenu(QStringLiteral("Інструменти"));
    mnuCopy = act(MenuTools, QStringLiteral("Скопіювати"), "mnuCopy", [this] { CopyCmd(); });
    mnuPaste = act(MenuTools, QStringLiteral("Вставити"), "mnuPaste", [this] { PasteCmd(); });
    MenuTools->addSeparator();
    mnuPhotoGallery = act(MenuTools, QStringLiteral("Фото галерея"), "mnuPhotoGallery", gallery);
    connect(MenuTools, &QMenu::aboutToShow, this, [this] { updatePasteEnabled(); });
    MenuRequest = menuBar->addMenu(QStringLiteral("Заявка"));
    mnuSignRequest = act(MenuRequest, QStringLiteral("Підписати заявку"), "mnuSignRequest", click(btSign));
    mnuUnsignRequest = act(MenuRequest, QStringLiteral("Змінити заявку"), "mnuUnsignRequest", click(buttonUnsign));
    MenuRequest->addSeparator();
    mnuSelectAll = act(MenuRequest, QStringLiteral("Вибрати всі"), "mnuSelectAll", [this] { SelectAllCmd(); });
    mnuIncludeToApdate = act(MenuRequest, QStringLiteral("Всі анкети в останній блок змін"), "mnuIncludeToApdate",
                             [this] { popIncludeToApdate->trigger(); });
    MenuReports = menuBar->addMenu(QStringLiteral("Звіти"));
    mnuNonData = act(MenuReports, QStringLiteral("Неповна інформація"), "mnuNonData", click(sbNonData));
}

// Sets the columns for one of two layouts: the four ticket columns, or the ordinary list together
// with the history list. A column's last entry is the field to sort by; where it is empty,
// SortBy() uses the column's own field name.
void TfmRequest::setAnketaColumns() {
    // The cell functions keep this copy of the type. A later change of okr_ does not reach them,
    // so whoever changes okr_ must call this method again.
    const QString okr = okr_;
    // The returned function keeps the bare pointer, so the name passed in must be a string literal
    // or something else that outlives the columns.
    auto dateCol = [](const char* f) { return [f](const QSqlRecord& r) { return DateCellText(r.value(f)); }; };
    if (ticketColumns_) {
        anketaModel_->setColumns({
            {"Action", QStringLiteral("Дія"),
             [](const QSqlRecord& r) {
                 // In the ticket layout the first character of Sex carries the action: "0" gives
                 // "Продовжити", "1" gives "Скасувати", and anything else leaves the cell blank.
                 const QString sx = s(r, "Sex").left(1);
                 return sx == QLatin1String("0") ? QStringLiteral("Продовжити") : sx == QLatin1String("1") ? QStringLiteral("Скасувати") : QString();
             }, "Sex"},
            {"BIRTHDAY", QStringLiteral("Дійсний до..."), dateCol("Birthday"), "Birthday"},
            {"Pers_Doc_Seria", QStringLiteral("Серія квитка"), {}, {}},
            {"Pers_Doc_Num", QStringLiteral("Номер квитка"), {}, {}},
        });
        for (int c = 0; c < 4; ++c) rxdbgAnketa->setColumnWidth(c, 100);
        // The history grid keeps the columns it had; the ticket layout concerns the main list
        // alone.
        return;
    }
    anketaModel_->setColumns({
        {"nPib", QStringLiteral("Прізвище, ім'я та по-батькові"), [](const QSqlRecord& r) { return kv::core::PibToText(s(r, "Pib")); }, "Pib"},
        {"Vidzn", QStringLiteral("Відзнака"), [okr](const QSqlRecord& r) { return kv::core::DpClassText(okr, s(r, "Dp_class")); }, "Dp_class"},
        {"Birthday", QStringLiteral("Народження"), dateCol("Birthday"), {}},
        {"doc", QStringLiteral("Документ"),
         [](const QSqlRecord& r) { return kv::core::PersDocText(s(r, "Pers_doc_type"), s(r, "Pers_doc_seria"), s(r, "Pers_doc_num")); },
         "Pers_doc_num"},
        {"Ipn", QStringLiteral("Податковий №"), {}, {}},
        {"nsex", QStringLiteral("Стать"), [](const QSqlRecord& r) { return kv::core::SexShortName(s(r, "Sex")); }, "Sex"},
        {"npayment", QStringLiteral("Оплата"), [](const QSqlRecord& r) { return kv::core::PaymentText(s(r, "Payment")); }, "Payment"},
        {"nDp_Class", QStringLiteral("Пільга"), [okr](const QSqlRecord& r) { return kv::core::DpClassAbbr(okr, s(r, "Dp_class")); }, "Dp_class"},
        {"Anketa_id", QStringLiteral("Anketa_id"), {}, {}},
        {"Request_id", QStringLiteral("Request_id"), {}, {}},
    });
    const int type = okr_.toInt();
    // The distinction column is shown for document types 1 to 8. Type 3 shows it, while type 11,
    // or an empty type that converts to 0, hides it.
    rxdbgAnketa->setColumnHidden(1, !(type >= 1 && type <= 8));
    rxdbgAnketa->setColumnWidth(0, 240);
    // The first column gets no cell function here. Its caption depends on the chosen block, so
    // blockChanged() supplies the function once that block is known.
    hAnketaModel_->setColumns({
        {"OperName", QStringLiteral("Операція"), {}, {}},
        {"nPib", QStringLiteral("Прізвище, ім'я та по-батькові"), [](const QSqlRecord& r) { return kv::core::PibToText(s(r, "Pib")); }, {}},
        {"Vidzn", QStringLiteral("Відзнака"), [okr](const QSqlRecord& r) { return kv::core::DpClassText(okr, s(r, "Dp_class")); }, {}},
        {"Birthday", QStringLiteral("Народження"), dateCol("Birthday"), {}},
        {"doc", QStringLiteral("Документ"),
         [](const QSqlRecord& r) { return kv::core::PersDocText(s(r, "Pers_doc_type"), s(r, "Pers_doc_seria"), s(r, "Pers_doc_num")); }, {}},
        {"nsex", QStringLiteral("Стать"), [](const QSqlRecord& r) { return kv::core::SexShortName(s(r, "Sex")); }, {}},
        {"npayment", QStringLiteral("Оплата"), [](const QSqlRecord& r) { return kv::core::PaymentText(s(r, "Payment")); }, {}},
    });
    // The same column as in the main list, but the operation column in front moves it from index 1
    // to index 2.
    rxdbgHistoryAnketa->setColumnHidden(2, !(type >= 1 && type <= 8));
}

// The flag stays set, so a later change of document type rebuilds the ticket columns and does not
// bring the ordinary ones back.
void TfmRequest::ShowTicketColumns() {
    ticketColumns_ = true;
    setAnketaColumns();
}

// ---------------------------------------------------------------- refreshes

void TfmRequest::closeWindow() {
    // closing_ is set before close() is called, because closing can set off further events and
    // refreshes. They find the flag and return, and a second call does nothing.
    if (closing_) return;
    closing_ = true;
    // Inside an MDI area the frame around the form is the window to close; closing just the form
    // would leave an empty frame behind. Without such a parent the form closes itself.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
    else close();
}

// Reads the latest status and sets up the window from it. A school of -1 and an empty request id
// act as wildcards: a window of school 7 reacts to 7 and to -1 but ignores 5.
void TfmRequest::RefreshRequestStatus(int schoolId, const QString& requestId) {
    if (closing_) return;
    if (schoolId != schoolId_ && schoolId != -1) return;
    if (requestId != requestId_ && !requestId.isEmpty()) return;
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(requestId_, &last);
    // A negative status means there is no request to show any longer, so the window closes itself
    // and its controls are left as they are.
    if (status < 0) {
        closeWindow();
        return;
    }
    status_ = status;
    const QDateTime time = AsDateTime(last.value("Update_time"));
    // Has to be worked out before block_ and blockTime_ are overwritten further down; after that
    // the old and new keys would be equal and the change of block would go unnoticed.
    const bool blockChangedNow = StatusBlock(status) != block_ || time != blockTime_;
    const QString okr = last.value("Okr").toString();
    // The columns are rebuilt only when the type really changes, because rebuilding also puts the
    // name column back to its default width.
    if (okr != okr_) {
        okr_ = okr;
        setAnketaColumns();
    }
    const int type = okr_.toInt();
    // Photos belong to document types 11 and 12. showCurrentPhoto() and historyAnketaChanged()
    // test the visibility of these boxes, so for other types no photo is read.
    gbPhoto->setVisible(type == 11 || type == 12);
    gbHistoryPhoto->setVisible(type == 11 || type == 12);
    setWindowTitle(QStringLiteral("Заявка \"") + GetRequestCaption(last, false) + QStringLiteral("\""));
    block_ = StatusBlock(status);
    blockTime_ = time;
    // A request that has been neither changed nor cancelled has no history worth a tab. The tab
    // bar disappears, and the window must go back to the first tab, or the operator would be left
    // on the history with no way out of it.
    const bool tabs = HasFlag(status, rsChanged) || HasFlag(status, rsCancelled);
    pgcRequest->tabBar()->setVisible(tabs);
    if (!tabs) {
        pgcRequest->setCurrentIndex(0);
        rxdbgAnketa->setFocus();
    }
    SetRequestButtons(status, btZmin, btDel, btSign);
    // Comes after SetRequestButtons(), which sets this button from the status alone; without a
    // signing hook it has to stay disabled.
    if (!requestWindowHooks().signRequest) btSign->setEnabled(false);
    const bool editable = !HasFlag(status, rsSigned) && !HasFlag(status, rsCancelled);
    btAddAnketa->setEnabled(editable);
    btDelAnketa->setEnabled(editable && !qrGetAnketa->isEmpty());  // nothing to delete in an empty list
    btZminAnketa->setText(editable ? QStringLiteral("Змінити анкету") : QStringLiteral("Проглянути анкету"));
    buttonUnsign->setEnabled(HasFlag(status, rsSigned));
    lblRequestStatus->setText(GetRequestStatusText(status));
    sbPrintRequest->setEnabled(bool(type == 11 || type == 12 ? requestWindowHooks().printCertRequest : requestWindowHooks().printDiplRequest));
    sbNonData->setEnabled(requestWindowHooks().nonDataOptions && requestWindowHooks().nonDataReport);
    mnuNonData->setEnabled(sbNonData->isEnabled());
    sbOpenZaklad->setEnabled(bool(requestWindowHooks().openZakladList));
    miOpenZaklad->setEnabled(sbOpenZaklad->isEnabled());
    miPrintRequest->setEnabled(sbPrintRequest->isEnabled());
    spPreferences->setEnabled(bool(requestWindowHooks().showPreferences));
    sbAnketaFilter->setEnabled(bool(requestWindowHooks().anketaFilter));
    mnuSignRequest->setEnabled(btSign->isEnabled());
    mnuUnsignRequest->setEnabled(buttonUnsign->isEnabled());
    // Taking the questionnaires into the last block makes sense only while a block of changes is
    // open, that is, when the request is changed and not yet signed.
    const bool include = HasFlag(status, rsChanged) && !HasFlag(status, rsSigned);
    mnuIncludeToApdate->setEnabled(include);
    popIncludeToApdate->setEnabled(include);
    updatePasteEnabled();
    // A new block means that the lists show the contents of the old one. The isOpen() test holds
    // this back until the list has been opened for the first time. The stored key is already the
    // new one here, so another status refresh does not find the same change again.
    if (blockChangedNow && qrGetAnketa->isOpen()) kv::requests::RefreshAllRequestCont(requestId_, nullptr);
}

// Reads the version that the stored block key names, so the key must be up to date. If that
// version is not found, the text already shown stays.
void TfmRequest::fillRekv() {
    const auto version = FindRequestVersion({requestId_, block_, blockTime_});
    if (!version) return;
    QStringList lines;
    auto& d = *dmData;
    GetRequestRekv(*version, lines, {&d.tblSign, &d.tblAgent, &d.tblFaculty, &d.tblSchool, true, false, true, {}});
    memRequestProps->setPlainText(lines.join('\n'));
}

void TfmRequest::RefreshRequestCont(const QString& requestId, const kv::db::ListQuery* source) {
    if (closing_ || requestId != requestId_) return;
    // When the caller names this window's own list as the source, the query already holds the
    // change and only the grid has to follow. Any other source, null included, means the list must
    // be built again.
    if (source != qrGetAnketa.get()) rebuildList();
    else listChanged();
    fillRekv();
    if (qrHistory->isOpen()) {
        const auto b = selectedBlock();
        // The lower history grid is read again only if the block chosen there is the request's
        // present block, as that is the one the commands of this window write to.
        if (b && b->updateId == block_ && b->updateTime == blockTime_) blockChanged();
    }
}

// The school argument is ignored; the request id alone decides. The columns are rebuilt if the new
// details brought another document type.
void TfmRequest::UpdateRequestRekv(int, const QString& requestId) {
    if (closing_ || requestId != requestId_) return;
    const auto version = FindRequestVersion({requestId_, block_, blockTime_});
    if (version) {
        fillRekv();
        const QString okr = version->value("Okr").toString();
        if (okr != okr_) {
            okr_ = okr;
            setAnketaColumns();
        }
    }
    if (qrHistory->isOpen()) blockChanged();
}

// Answers a change in the number of requests: the window only has to check that its own still
// exists. As in the status refresh, -1 stands for any school.
void TfmRequest::RefreshRequestCount(int schoolId) {
    if (closing_) return;
    if ((schoolId == schoolId_ || schoolId == -1) && GetRequestStatus(requestId_) < 0) closeWindow();
}

// The request may have changed while the window was hidden, so its status is read again whenever
// the window is shown.
void TfmRequest::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    RefreshRequestStatus(schoolId_, requestId_);
}

void TfmRequest::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- the questionnaire list

void TfmRequest::rebuildList(const QString& anketaId) {
    // The operator's filter is left out while cancelled questionnaires are shown, but the sort
    // field still applies. The query is changed here, and listChanged() then carries the result to
    // the grid.
    BuildAnketaSQL(requestId_, anketaId, *qrGetAnketa, speedRecycle->isChecked() ? nullptr : (filter_ ? &*filter_ : nullptr),
                   sortField_.isEmpty() ? std::nullopt : std::optional<QString>(sortField_));
    listChanged();
}

void TfmRequest::updateCancelledButton() {
    // While the cancelled list is open the button must stay enabled even if the count has fallen
    // to 0, because it is also the way back to the ordinary list.
    if (speedRecycle->isChecked()) return;
    const int cancelled = dmData->dbKVELOR
                              .scalar(QStringLiteral("SELECT Count(Anketa_ID) AS Cnt FROM Anketa where oper='2' and request_id=:request_id"),
                                      {{"request_id", requestId_}})
                              .toInt();
    speedRecycle->setEnabled(cancelled > 0);
}

// Brings the window in step with qrGetAnketa after its contents changed. It reads no
// questionnaires itself, so the query must already be up to date.
void TfmRequest::listChanged() {
    // The position is taken before the reload and put back afterwards, as resetting the model
    // makes the grid lose its current row.
    const int current = qrGetAnketa->currentIndex();
    updatingGrid_ = true;
    anketaModel_->reload();
    if (current >= 0) rxdbgAnketa->setCurrentIndex(anketaModel_->index(current, 0));
    updatingGrid_ = false;
    const bool rows = !qrGetAnketa->isEmpty();
    const bool editable = !HasFlag(status_, rsSigned) && !HasFlag(status_, rsCancelled);
    btAddAnketa->setEnabled(editable);
    btDelAnketa->setEnabled(editable && rows);
    // The caption follows the delete button, so an empty list of an editable request also gets the
    // viewing caption. ZminAnketaCmd() later reads its mode from this text.
    btZminAnketa->setText(btDelAnketa->isEnabled() ? QStringLiteral("Змінити анкету") : QStringLiteral("Переглянути анкету"));
    btZminAnketa->setEnabled(rows);
    for (QAction* a : {popCopy, mnuCopy, mnuSelectAll, popSelectAll}) a->setEnabled(rows);
    // Called directly, because the row handler that would normally do it was held off by
    // updatingGrid_.
    showCurrentPhoto();
    const std::optional<QString> description =
        filter_ && !speedRecycle->isChecked() ? std::optional<QString>(filter_->Description) : std::nullopt;
    // The position is counted from 0 and shown from 1, so row 4 appears as 5, and -1 for no
    // current row appears as 0.
    lblAnketa->setText(kv::core::AnketaCountCaption(qrGetAnketa->currentIndex() + 1, qrGetAnketa->rowCount(), description));
    updatePasteEnabled();
    updateCancelledButton();
}

// isVisibleTo() tells whether the box would be seen if the window were shown, so this also works
// before the first show. It is false while the other tab is in front, which saves reading the
// photo. With several rows selected there is no single person to show.
void TfmRequest::showCurrentPhoto() {
    const auto row = qrGetAnketa->current();
    const bool one = rxdbgAnketa->selectionModel() ? rxdbgAnketa->selectionModel()->selectedRows().size() <= 1 : true;
    if (gbPhoto->isVisibleTo(this) && row && one) LoadPhoto(imgPhoto, ReadAnketaPhoto(*row));
    else imgPhoto->hide();
}

// Pasting needs a request that is neither signed nor cancelled and a buffer that is not empty.
// PasteCmd() uses the resulting state of popPaste as its permission.
void TfmRequest::updatePasteEnabled() {
    const bool paste = !HasFlag(status_, rsSigned) && !HasFlag(status_, rsCancelled) && !kv::core::AnketaBuffer.empty();
    popPaste->setEnabled(paste);
    mnuPaste->setEnabled(paste);
}

void TfmRequest::SortBy(int column) {
    const auto& cols = anketaModel_->columns();
    if (column < 0 || column >= cols.size()) return;
    // Computed columns have no database field of their own name, so they give another one: "nPib"
    // sorts by "Pib". "Ipn" gives none and sorts by itself.
    sortField_ = cols.at(column).sortField.isEmpty() ? cols.at(column).field : cols.at(column).sortField;
    run([this] { rebuildList(); });
}

void TfmRequest::SetRecycle(bool down) {
    run([this, down] {
        if (down) {
            // The whole SQL is saved before the condition is swapped, so that leaving the
            // cancelled list puts back exactly what was there. If nothing was saved, the present
            // lines stay and are simply built again.
            savedListSql_ = qrGetAnketa->lines();
            qrGetAnketa->setLine(1, kCancelledCondition);
        } else if (!savedListSql_.isEmpty()) {
            qrGetAnketa->setLines(savedListSql_);
        }
        rebuildList();
    });
}

// Gives row numbers, which match positions in the query behind the grid. A grid that has no model
// yet gives an empty list.
QList<int> TfmRequest::selectedRows(QTableView* grid) const {
    QList<int> out;
    if (grid->selectionModel())
        for (const QModelIndex& i : grid->selectionModel()->selectedRows()) out << i.row();
    return out;
}

void TfmRequest::SelectAllCmd() {
    rxdbgAnketa->selectAll();
    if (selectedRows(rxdbgAnketa).size() >= 2) imgPhoto->hide();
}

// ---------------------------------------------------------------- questionnaire commands

void TfmRequest::run(const std::function<void()>& command) { kv::sys::runCommand(this, command); }

// A command may have closed the window, and then its widgets are left alone. The counts are
// recalculated only if a tree window is there to show them.
void TfmRequest::afterAnketaCommand() {
    if (closing_) return;
    listChanged();
    if (treeExists()) kv::requests::RefreshAllRequestCount(schoolId_, nullptr);
}

void TfmRequest::AddAnketaCmd() {
    if (!btAddAnketa->isEnabled()) return;
    run([this] {
        // The key is taken once, before the loop, so a series of questionnaires goes into one
        // block even if a refresh changes block_ in between. The loop ends when AddAnketa()
        // returns an empty id or the editor was not left with "Додати".
        const VersionKey block{requestId_, block_, blockTime_};
        if (Okr() == 15) {
            if (requestWindowHooks().addLongStud) requestWindowHooks().addLongStud(this, block);
        } else {
            // "Додати" in the editor stores one and starts the next in the same block.
            while (!AddAnketa(block, qrGetAnketa.get(), filter_ ? &*filter_ : nullptr).isEmpty() && fmAnketa &&
                   fmAnketa->AddAnotherRequested()) {
            }
        }
        afterAnketaCommand();
    });
}

void TfmRequest::ZminAnketaCmd() {
    const auto row = qrGetAnketa->current();
    if (!row) return;
    run([this, row] {
        // The button caption carries the mode: only this exact text means editing, and other
        // captions open the questionnaire for viewing. The text must stay the same as the one set
        // in RefreshRequestStatus() and listChanged().
        const bool editable = btZminAnketa->text() == QStringLiteral("Змінити анкету");
        const VersionKey block{requestId_, block_, blockTime_};
        const QString id = s(*row, "Anketa_id");
        if (Okr() == 15) {
            if (requestWindowHooks().zminLongStud) requestWindowHooks().zminLongStud(this, id, block, editable);
        } else {
            if (fmAnketa) fmAnketa->Editable = editable;
            // The row and its photo are passed as they stand before the edit. The row was copied
            // when the command began, so changes to the list during the edit do not affect it.
            ZminAnketa(id, block, *row, ReadAnketaPhoto(*row), editable, qrGetAnketa.get(), filter_ ? &*filter_ : nullptr);
        }
        afterAnketaCommand();
    });
}

void TfmRequest::DelAnketaCmd() {
    const auto row = qrGetAnketa->current();
    // The menu copies the button's state only when it opens, so the button itself is tested again
    // here.
    if (!row || !btDelAnketa->isEnabled()) return;
    run([this, row] {
        DeleteAnketa(s(*row, "Anketa_id"), {requestId_, block_, blockTime_}, *row, ReadAnketaPhoto(*row), qrGetAnketa.get(),
                     filter_ ? &*filter_ : nullptr);
        afterAnketaCommand();
    });
}

// ---------------------------------------------------------------- copy, paste, drag

// The history grid when it has the focus on the history tab, else the questionnaire grid.
QTableView* TfmRequest::activeGrid() const {
    // Having the history tab open is not enough: with the focus on the block grid, say, copying
    // still takes its rows from the main list.
    if (pgcRequest->currentIndex() == 1 && rxdbgHistoryAnketa->hasFocus()) return rxdbgHistoryAnketa;
    return rxdbgAnketa;
}

void TfmRequest::CopyCmd() {
    QTableView* grid = activeGrid();
    kv::db::ListQuery& list = grid == rxdbgHistoryAnketa ? *qrHAnketa : *qrGetAnketa;
    if (list.isEmpty()) return;
    QList<int> rows = selectedRows(grid);
    // With nothing selected the current row is copied, so a lone focused row does not need
    // selecting first.
    if (rows.isEmpty() && list.currentIndex() >= 0) rows << list.currentIndex();
    // The lambda refers to local variables by reference, so it relies on run() finishing the
    // command before it returns.
    run([&] {
        // Copying may move the list's position, so it is noted and put back while the controls are
        // still disabled; the grid does not follow the moves in between.
        const int at = list.currentIndex();
        kv::db::ControlsDisabled off(list);
        CopyAnketas(list, rows);
        list.setCurrentIndex(at);
        kv::requests::RefreshAllRequestCont(requestId_, nullptr);
    });
    updatePasteEnabled();
}

void TfmRequest::PasteCmd() {
    // Works out the permission afresh, as the buffer may have changed since the last refresh, and
    // then tests the result on the action.
    updatePasteEnabled();
    if (!popPaste->isEnabled()) return;
    QTableView* grid = activeGrid();
    kv::db::ListQuery& list = grid == rxdbgHistoryAnketa ? *qrHAnketa : *qrGetAnketa;
    run([&] {
        // The current row of the active grid goes along with the target block and the document
        // type. If the paste led to the window closing, nothing more is refreshed.
        PasteAnketas({requestId_, block_, blockTime_}, Okr(), list.current());
        if (closing_) return;
        if (treeExists()) kv::requests::RefreshAllRequestCount(schoolId_, nullptr);
    });
}

// A drag carries only the id of the request it started in. It is accepted when this request may
// take new questionnaires and the id is a different one, so a drop onto the window the drag came
// from is refused.
bool TfmRequest::AcceptsDrag(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(kAnketaGridMime) || !btAddAnketa->isEnabled()) return false;
    const QString from = QString::fromUtf8(mime->data(kAnketaGridMime)).left(12);
    return !from.isEmpty() && from != requestId_;
}

void TfmRequest::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDrag(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

// Qt asks again on every move, so the same test is repeated here; accepting just the entry would
// not be enough for the whole drag.
void TfmRequest::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDrag(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void TfmRequest::dropEvent(QDropEvent* event) {
    if (!AcceptsDrag(event->mimeData())) return;
    event->acceptProposedAction();
    // The drop itself copies nothing. It opens the drag menu at the cursor, and the operator
    // chooses there what to do.
    pmDrag->popup(mapToGlobal(event->position().toPoint()));
}

// Handles the grid's right button, the start of a drag and the double click on a photo. Returning
// true keeps the event from the watched widget; whatever falls through to the end is handled as
// usual.
bool TfmRequest::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rxdbgAnketa->viewport()) {
        if (event->type() == QEvent::ContextMenu && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse)
            return true;  // the right press has opened the drag menu
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton) {
                // The press is swallowed after the menu opens, so the grid does not see it and a
                // selection of several rows survives the right click.
                updatePasteEnabled();
                pmDrag->popup(me->globalPosition().toPoint());
                return true;
            }
            // A press only arms the drag, and only if there are rows; it starts once the mouse has
            // moved far enough.
            dragArmed_ = !qrGetAnketa->isEmpty();
            dragStart_ = me->position().toPoint();
        } else if (event->type() == QEvent::MouseMove && dragArmed_) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both directions: 3 pixels across and 2 down make 5 and
            // start the drag, while 4 across alone remain a plain click.
            if ((me->buttons() & Qt::LeftButton) && (me->position().toPoint() - dragStart_).manhattanLength() >= 5) {
                // Disarmed before exec(), which runs its own event loop; otherwise further moves
                // could start a second drag.
                dragArmed_ = false;
                auto* drag = new QDrag(this);
                auto* mime = new QMimeData;
                mime->setData(kAnketaGridMime, requestId_.toUtf8());
                drag->setMimeData(mime);
                drag->exec(Qt::CopyAction);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragArmed_ = false;
            if (selectedRows(rxdbgAnketa).size() > 1) imgPhoto->hide();
            const bool editable = !HasFlag(status_, rsSigned) && !HasFlag(status_, rsCancelled);
            // Deleting works on the current row alone, so the button goes off while several rows
            // are selected.
            btDelAnketa->setEnabled(editable && !qrGetAnketa->isEmpty() && selectedRows(rxdbgAnketa).size() <= 1);
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && (watched == imgPhoto || watched == imgHistoryPhoto)) {
        // The viewer shows the stored photo at its own size, not the window's thumbnail.
        auto* img = static_cast<QLabel*>(watched);
        const auto row = watched == imgPhoto ? qrGetAnketa->current() : qrHAnketa->current();
        if (img->isVisible() && !img->pixmap().isNull() && row && requestWindowHooks().viewPhoto) {
            const QImage photo = DecodeJpeg(ReadAnketaPhoto(*row));
            // If the stored photo cannot be decoded, the viewer gets the picture already in the
            // label.
            requestWindowHooks().viewPhoto(this, photo.isNull() ? img->pixmap().toImage() : photo);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- history

bool TfmRequest::HistoryQueryOpen() const { return qrHistory->isOpen(); }

// A block is identified by its number and time together, along with this window's request id.
// Without a current row there is no key, and callers have to deal with that.
std::optional<VersionKey> TfmRequest::selectedBlock() const {
    const auto row = qrHistory->current();
    if (!row) return std::nullopt;
    return VersionKey{requestId_, row->value("update_id").toInt(), AsDateTime(row->value("update_time"))};
}

void TfmRequest::enterHistory() {
    // Reopening the query loses its position, so the chosen block is noted first and looked up
    // again by number and time. Row numbers would not do, as a new block at the top of the list
    // shifts the others.
    const auto remembered = selectedBlock();
    qrHistory->setLines({QStringLiteral("SELECT R.Request_ID, R.update_id, R.update_time, R.Group_Name, R.Oper,"),
                         QStringLiteral("R.History, R.Sign_ID, R.School_ID, R.Faculty_ID, S.Nname"),
                         QStringLiteral("FROM Request R, School S"),
                         QStringLiteral("where Request_id=:Request_id AND S.School_ID=R.School_ID AND S.History='0'"),
                         QStringLiteral("order by update_id desc, update_time desc")});
    qrHistory->setParam(QStringLiteral("Request_id"), requestId_);
    qrHistory->open();
    if (remembered && pgcRequest->currentIndex() == 1)
        for (int i = 0; i < qrHistory->rowCount(); ++i)
            if (qrHistory->row(i).value("update_id").toInt() == remembered->updateId &&
                AsDateTime(qrHistory->row(i).value("update_time")) == remembered->updateTime)
                qrHistory->setCurrentIndex(i);
    updatingGrid_ = true;
    blockModel_->reload();
    if (qrHistory->currentIndex() >= 0) rxdbgBlock->setCurrentIndex(blockModel_->index(qrHistory->currentIndex(), 0));
    updatingGrid_ = false;
    // The row handler was held off during the reload, so the questionnaires of the block are
    // fetched explicitly.
    blockChanged();
}

void TfmRequest::ShowHistoryAt(int updateId, const QDateTime& updateTime) {
    // Coming from the other tab, this sets off enterHistory(), which fills the list that the loop
    // then searches. If the history tab was already open, the rows read earlier are searched.
    pgcRequest->setCurrentIndex(1);
    for (int i = 0; i < qrHistory->rowCount(); ++i)
        if (qrHistory->row(i).value("update_id").toInt() == updateId && AsDateTime(qrHistory->row(i).value("update_time")) == updateTime) {
            qrHistory->setCurrentIndex(i);
            rxdbgBlock->setCurrentIndex(blockModel_->index(i, 0));
        }
    // Needed as well as the row handler, which stays silent if the wanted block is already the
    // current row or was not found.
    blockChanged();
}

// Reads the questionnaires of the chosen block, then sets the operation captions, the cancel
// buttons and the photo for it.
void TfmRequest::blockChanged() {
    // The person shown before is remembered, so that stepping through the blocks stays on the same
    // questionnaire wherever a block contains it.
    QString anketaId;
    if (const auto r = qrHAnketa->current()) anketaId = s(*r, "anketa_id");
    const auto b = selectedBlock();
    const QString blockOper = qrHistory->current() ? s(*qrHistory->current(), "Oper") : QString();
    {
        kv::db::ControlsDisabled off(*qrHAnketa);
        QStringList lines(3);
        lines[0] = kAnketaColumns;
        lines[1] = QStringLiteral("where request_id=:hr and update_id=:hu and update_time=:ht");
        lines[2] = QStringLiteral("order by pib collate CP1251");
        qrHAnketa->setLines(lines);
        qrHAnketa->setParam("hr", requestId_);
        // Without a chosen block the query still runs, with -1 and an empty time, so that the grid
        // does not keep showing the rows of the previous block.
        qrHAnketa->setParam("hu", b ? b->updateId : -1);
        qrHAnketa->setParam("ht", b ? kv::db::isoDateTime(b->updateTime) : QString());
        qrHAnketa->open();
        if (!anketaId.isEmpty()) qrHAnketa->locate("anketa_id", anketaId);
    }
    // The columns are copied, given a caption function for this block, and set again. The function
    // holds its own copy of the block's operation, so it does not depend on the block list's later
    // position.
    auto cols = hAnketaModel_->columns();
    if (!cols.isEmpty())
        cols[0].calc = [blockOper](const QSqlRecord& r) {
            return kv::core::OperCaption(r.value("Oper").toInt(), blockOper.toInt(), r.value("Update_id").toInt());
        };
    updatingGrid_ = true;
    hAnketaModel_->setColumns(cols);
    rxdbgHistoryAnketa->setColumnHidden(2, !(Okr() >= 1 && Okr() <= 8));
    if (qrHAnketa->currentIndex() >= 0) rxdbgHistoryAnketa->setCurrentIndex(hAnketaModel_->index(qrHAnketa->currentIndex(), 0));
    updatingGrid_ = false;
    // Only the request's present, unsigned block can be cancelled. Number and time must both
    // match: a block with the same number but another time is a different one.
    const bool last = b && !HasFlag(status_, rsSigned) && b->updateId == block_ && b->updateTime == blockTime_;
    btCancelUpdate->setEnabled(last);
    btCancelAOper->setEnabled(last && !qrHAnketa->isEmpty());
    historyAnketaChanged();
}

// The lower grid's counterpart of showCurrentPhoto(). The grid selects single rows, so there is no
// count to check. The title is set even for an empty list, where the position -1 becomes 0.
void TfmRequest::historyAnketaChanged() {
    const auto row = qrHAnketa->current();
    if (gbHistoryPhoto->isVisibleTo(this) && row) LoadPhoto(imgHistoryPhoto, ReadAnketaPhoto(*row));
    else imgHistoryPhoto->hide();
    gbAnketa->setTitle(kv::core::AnketaCountCaption(qrHAnketa->currentIndex() + 1, qrHAnketa->rowCount()));
}

} // namespace kv::requests
