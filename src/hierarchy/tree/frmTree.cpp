/*
 * Builds and drives the window that sets the tree of institutions beside the list of requests,
 * over a lower pane with the questionnaires or the change history of the current request. A chosen
 * node rebuilds the request query; the grid's model is then reloaded, and the current row settles
 * the status, menus, history and questionnaires in turn. The queries hold the current rows that
 * the commands read, while the cur… fields remember what is on show. A flag silences the grid
 * handlers during reloads, and another turns late refreshes away once the window is closing.
 * Commands started by the user mostly run inside one wrapper that shows exceptions as messages.
 */
#include "hierarchy/tree/frmTree.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/mytypes.h"
#include "core/util.h"
#include "crypto/records/sign_requests.h"
#include "hierarchy/tree/requestlist.h"
#include "hierarchy/tree/treehooks.h"
#include "hierarchy/tree/treeops.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "requests/changeblocks.h"
#include "requests/frmEditRequest.h"
#include "requests/filters/filterwindows.h"
#include "requests/filters/frmSearchAnketa.h"
#include "requests/filters/frmSearchRequest.h"
#include "requests/photos/photos.h"
#include "requests/texts/anketatext.h"
#include "requests/window/anketabufferops.h"
#include "requests/window/anketaphoto.h"
#include "requests/window/frmRequest.h"
#include "requests/window/listquerymodel.h"
#include "requests/window/requestwindowhooks.h"

#include <QApplication>
#include <QComboBox>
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
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::hierarchy {

// Points to the window from its constructor until closeEvent or the destructor, whichever comes
// first. Both compare it with this before clearing, so a window going away does not unregister
// another one that has taken its place.
TfmTree* fmTree = nullptr;

using kv::core::dmData;
using kv::requests::GridColumn;
using kv::requests::ListQueryModel;
using kv::requests::RequestStatus;
using kv::requests::VersionKey;
namespace flt = kv::requests::filters;

namespace {

// Shared by the questionnaire list and the history of a block. The computed grid columns and the
// photo calls work on records of this shape, and the columns look fields up by name, so a field
// dropped here would leave cells empty without an error.
const QString kAnketaColumns = QStringLiteral(
    "Select Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, Dp_class, Pers_doc_type, "
    "Pers_doc_seria, Pers_doc_num, Ipn, Study_begin, Study_end, Payment, History, HostelNumber from Anketa");

// The status word's bits as they stand: -2 (every bit but 1) is a state of its own here.
bool bit(RequestStatus s, RequestStatus flag) { return (s & flag) != 0; }

// NULL and an unknown field name both come back as an empty string, so callers can test with
// isEmpty() but cannot tell the two cases apart.
QString s(const QSqlRecord& r, const char* f) { return r.value(QLatin1String(f)).toString(); }

// A tree node with its record; the placeholder child is a plain item without one.
class TreeItem : public QTreeWidgetItem {
public:
    explicit TreeItem(const TreeChild& c) : rec(c.rec), baseCaption(c.caption) {
        setText(0, c.caption);
        setImage(c.image);
    }
    void setImage(int image) {
        // The number is stored beside the icon because an icon cannot be asked which picture it
        // is. ExpandNode and CollapseNode read it back through image() to swap the closed and the
        // open folder and leave other pictures alone.
        setData(0, Qt::UserRole, image);
        setIcon(0, iconOf(image));
    }
    int image() const { return data(0, Qt::UserRole).toInt(); }
    static QIcon iconOf(int image) {
        QStyle* st = QApplication::style();
        switch (image) {
        case imMinistry: return st->standardIcon(QStyle::SP_DesktopIcon);
        case imRegion: return st->standardIcon(QStyle::SP_DriveNetIcon);
        case imDistrict: return st->standardIcon(QStyle::SP_DriveHDIcon);
        case imOkr: return st->standardIcon(QStyle::SP_FileIcon);
        case imFolderOpen: return st->standardIcon(QStyle::SP_DirOpenIcon);
        case imSchool: return st->standardIcon(QStyle::SP_ComputerIcon);
        case imFaculty: return st->standardIcon(QStyle::SP_FileDialogDetailedView);
        // The closed folder falls here too, together with numbers that have no picture of their
        // own.
        default: return st->standardIcon(QStyle::SP_DirClosedIcon);
        }
    }
    TTreeNodeRec rec;
    QString baseCaption;  // the caption before the count suffix
};

// Yields null both for a null pointer and for the plain placeholder child, which is how the code
// tells a node that was filled from one that was not.
TreeItem* item(QTreeWidgetItem* i) { return dynamic_cast<TreeItem*>(i); }

// The button is made without a parent; the layout it is added to provides one, and with it the
// owner that deletes it.
QToolButton* speedButton(const QString& text, const QString& hint, bool checkable = false) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    return b;
}

// With multi set, rows can be picked with Ctrl and Shift, as the batch commands need. The history
// grids pass false, since they act on one row.
QTableView* grid(const char* name, bool multi) {
    auto* g = new QTableView;
    g->setObjectName(QLatin1String(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    g->verticalHeader()->setDefaultSectionSize(20);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

// Ties the wait cursor to a scope, so an early return or an exception restores it as well. Qt
// keeps override cursors on a stack, therefore scopes may nest, as when a command here calls
// another that waits.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

QWidget* CreateTree(QWidget* parent) { return new TfmTree(parent); }

// The order of the steps matters. The models made in buildForm refer to the queries, the menus act
// on the widgets, and connectAll needs the selection models that exist once the grids have their
// models. Only then is the top level of the tree read and its first node chosen, which fills the
// request list through the connected handlers.
TfmTree::TfmTree(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Ієрархія даних"));
    setMinimumSize(100, 200);
    auto& db = dmData->dbKVELOR;
    QStringList requestLines(8);
    requestLines[0] = QStringLiteral("Select R.* from Request r");
    qryGetRequest = std::make_unique<kv::db::ListQuery>(db, requestLines, QStringLiteral("qryGetRequest"));
    QStringList anketaLines(8);
    anketaLines[0] = kAnketaColumns;
    anketaLines[1] = QStringLiteral("where history='0' and coalesce(oper,'')<>'2' and request_id=");
    qryGetAnketa = std::make_unique<kv::db::ListQuery>(db, anketaLines, QStringLiteral("qryGetAnketa"));
    // Newest block first: blocks 0, 1 and 2 come as 2, 1, 0. refreshRequestState relies on this
    // when it puts the history grid on row 0.
    qryHistory = std::make_unique<kv::db::ListQuery>(
        db,
        QStringList{QStringLiteral("select update_id, update_time, oper, history from Request"),
                    QStringLiteral("where Request_id=:Request_id"), QStringLiteral("order by update_id desc, update_time desc")},
        QStringLiteral("qryHistory"));
    // Starts without text; blockChanged writes its lines anew for each block that is chosen.
    qryHistoryAnketa = std::make_unique<kv::db::ListQuery>(db, QStringList{}, QStringLiteral("qryHistoryAnketa"));
    querySearch = std::make_unique<kv::db::ListQuery>(db, QStringList{}, QStringLiteral("querySearch"));
    buildForm();
    buildMenus();
    connectAll();
    fmTree = this;

    ExpandNode(nullptr);
    if (tvTree->topLevelItemCount() > 0) ChooseNode(tvTree->topLevelItem(0));
    SetRequestMenu(-2);
    // Titles readable from the start; "Анкет" and "Примітка" keep their own widths.
    rxdbgRequest->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    rxdbgRequest->setColumnWidth(0, 36);
    rxdbgRequest->setColumnWidth(10, 200);
}

TfmTree::~TfmTree() {
    if (fmTree == this) fmTree = nullptr;
    // The models are children of this widget and refer to queries that are members of it. Left to
    // the base class, they would be deleted after the queries were gone. So the grids let go of
    // the models first, and the models are deleted while the queries still exist.
    for (QTableView* g : {rxdbgRequest, rxdbgAnketa, rxdbgBlock, rxdbgHistoryAnketa}) g->setModel(nullptr);
    delete requestModel_;
    delete anketaModel_;
    delete blockModel_;
    delete hAnketaModel_;
}

// ---------------------------------------------------------------- form

void TfmTree::buildForm() {
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    main->setMenuBar(MainMenu1);

    splitMain_ = new QSplitter(Qt::Horizontal);
    tvTree = new QTreeWidget;
    tvTree->setObjectName(QStringLiteral("tvTree"));
    tvTree->setHeaderHidden(true);
    tvTree->setContextMenuPolicy(Qt::CustomContextMenu);
    splitMain_->addWidget(tvTree);

    auto* right = new QWidget;
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    pnlHeader = new QWidget;
    pnlHeader->setFixedHeight(30);
    auto* hl = new QVBoxLayout(pnlHeader);
    hl->setContentsMargins(2, 0, 2, 0);
    hl->setSpacing(0);
    lblZaklad = new QLabel(QStringLiteral("Навчальний заклад:"));
    lblRequest = new QLabel(QStringLiteral("Заявка: "));
    hl->addWidget(lblZaklad);
    hl->addWidget(lblRequest);
    // Hidden at first because the tree and the list already show the same facts;
    // updateHeaderVisibility brings it up when either of them is hidden.
    pnlHeader->hide();
    rl->addWidget(pnlHeader);

    splitRight_ = new QSplitter(Qt::Vertical);
    gbRequest = new QGroupBox(QStringLiteral("Заявки"));
    auto* gl = new QVBoxLayout(gbRequest);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Підпис:")));
    cbFilterSign = new QComboBox;
    cbFilterSign->addItems({QStringLiteral("Всі заявки"), QStringLiteral("Непідписані"), QStringLiteral("Підписані")});
    filters->addWidget(cbFilterSign);
    filters->addWidget(new QLabel(QStringLiteral("Відправка:")));
    cbFilterSending = new QComboBox;
    cbFilterSending->addItems({QStringLiteral("Всі заявки"), QStringLiteral("Невідіслані"), QStringLiteral("Відіслані")});
    filters->addWidget(cbFilterSending);
    sbRequestFilter = speedButton(QStringLiteral("Фільтр"), QStringLiteral("Фільтрування заявок"));
    sbCancelRequestFilter = speedButton(QStringLiteral("Зняти фільтр"), QStringLiteral("Зняти фільтр"));
    sbCancelRequestFilter->setEnabled(false);
    filters->addWidget(sbRequestFilter);
    filters->addWidget(sbCancelRequestFilter);
    filters->addStretch();
    labelAnketaCount = new QLabel(QStringLiteral("Анкет: 0"));
    filters->addWidget(labelAnketaCount);
    gl->addLayout(filters);
    rxdbgRequest = grid("rxdbgRequest", true);
    requestModel_ = new RequestListModel(*qryGetRequest, this);
    rxdbgRequest->setModel(requestModel_);
    rxdbgRequest->setColumnWidth(0, 36);
    rxdbgRequest->setColumnWidth(10, 200);
    rxdbgRequest->setContextMenuPolicy(Qt::CustomContextMenu);
    gl->addWidget(rxdbgRequest, 1);
    auto* rb = new QHBoxLayout;
    buttonOpenRequest = new QPushButton(QStringLiteral("Відкрити"));
    buttonAddRequest = new QPushButton(QStringLiteral("Додати"));
    btnEditRequest = new QPushButton(QStringLiteral("Змінити реквізити"));
    rb->addStretch();
    for (QPushButton* b : {buttonOpenRequest, buttonAddRequest, btnEditRequest}) rb->addWidget(b);
    gl->addLayout(rb);
    splitRight_->addWidget(gbRequest);

    // The pages are addressed by number elsewhere: 0 holds the questionnaires and 1 the history.
    // The order of the two addWidget calls below therefore has to stay.
    pgcAnketa = new QStackedWidget;
    // page 0: the questionnaires
    gbAnketa = new QGroupBox(QStringLiteral("Анкети"));
    auto* al = new QVBoxLayout(gbAnketa);
    auto* aRow = new QHBoxLayout;
    rxdbgAnketa = grid("rxdbgAnketa", true);
    anketaModel_ = new ListQueryModel(*qryGetAnketa, this);
    rxdbgAnketa->setModel(anketaModel_);
    rxdbgAnketa->setContextMenuPolicy(Qt::CustomContextMenu);
    // Drag events of a scrolling view arrive at its viewport, so drops are enabled there;
    // eventFilter watches the same viewport and decides on them.
    rxdbgAnketa->viewport()->setAcceptDrops(true);
    aRow->addWidget(rxdbgAnketa, 1);
    gbPhoto = new QGroupBox(QStringLiteral("Фотографія"));
    imgPhoto = new QLabel;
    imgPhoto->setFixedSize(144, 180);
    imgPhoto->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(gbPhoto))->addWidget(imgPhoto);
    // Stays hidden until refreshRequestState meets a request of type 11 or 12.
    gbPhoto->hide();
    aRow->addWidget(gbPhoto);
    al->addLayout(aRow);
    auto* ab = new QHBoxLayout;
    sbAnketaFilter = speedButton(QStringLiteral("Фільтр"), QStringLiteral("Фільтрування анкет"));
    sbCancelAnketaFilter = speedButton(QStringLiteral("Зняти фільтр"), QStringLiteral("Зняти фільтр"));
    sbCancelAnketaFilter->setEnabled(false);
    btnAddAnketa = new QPushButton(QStringLiteral("Нова анкета"));
    btnEditAnketa = new QPushButton(QStringLiteral("Змінити анкету"));
    btnDelAnketa = new QPushButton(QStringLiteral("Вилучити анкету"));
    ab->addWidget(sbAnketaFilter);
    ab->addWidget(sbCancelAnketaFilter);
    ab->addStretch();
    // Disabled until anketaRowChanged has seen an institution, a request and a status that allow
    // editing.
    for (QPushButton* b : {btnAddAnketa, btnEditAnketa, btnDelAnketa}) {
        b->setEnabled(false);
        ab->addWidget(b);
    }
    al->addLayout(ab);
    pgcAnketa->addWidget(gbAnketa);
    // page 1: the history
    auto* history = new QWidget;
    auto* hlay = new QVBoxLayout(history);
    hlay->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    gbBlocks = new QGroupBox(QStringLiteral("Блоки змін до заявки"));
    auto* bl = new QVBoxLayout(gbBlocks);
    rxdbgBlock = grid("rxdbgBlock", false);
    blockModel_ = new ListQueryModel(*qryHistory, this);
    blockModel_->setColumns({
        {"dat", QStringLiteral("Час підпису"),
         [](const QSqlRecord& r) {
             // The time is shown only when it lies before OpenUpdateTime(). A block stamped with
             // that time or a later one gets an empty cell, and so does a value that is not a
             // valid time.
             const QDateTime t = kv::requests::AsDateTime(r.value("update_time"));
             return t.isValid() && t < kv::core::OpenUpdateTime() ? kv::text::dateTimeText(t) : QString();
         }, {}},
        {"OperName", QStringLiteral("Операція"),
         [](const QSqlRecord& r) { return kv::core::OperCaptionNo(r.value("oper").toInt(), r.value("update_id").toInt()); }, {}},
    });
    rxdbgBlock->setModel(blockModel_);
    bl->addWidget(rxdbgBlock);
    btnCancelBlock = new QPushButton(QStringLiteral("Скасувати блок змін до заявки"));
    bl->addWidget(btnCancelBlock);
    top->addWidget(gbBlocks, 1);
    gbRekv = new QGroupBox(QStringLiteral("Реквізити заявки, що визначаються блоком змін"));
    memRequestProps = new QPlainTextEdit;
    memRequestProps->setReadOnly(true);
    (new QVBoxLayout(gbRekv))->addWidget(memRequestProps);
    top->addWidget(gbRekv, 2);
    hlay->addLayout(top, 1);
    gbHistoryAnketa = new QGroupBox(QStringLiteral("Анкета"));
    auto* hal = new QVBoxLayout(gbHistoryAnketa);
    auto* haRow = new QHBoxLayout;
    rxdbgHistoryAnketa = grid("rxdbgHistoryAnketa", false);
    hAnketaModel_ = new ListQueryModel(*qryHistoryAnketa, this);
    rxdbgHistoryAnketa->setModel(hAnketaModel_);
    haRow->addWidget(rxdbgHistoryAnketa, 1);
    gbHistoryPhoto = new QGroupBox(QStringLiteral("Фотографія"));
    imgHistoryPhoto = new QLabel;
    imgHistoryPhoto->setFixedSize(144, 180);
    imgHistoryPhoto->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(gbHistoryPhoto))->addWidget(imgHistoryPhoto);
    gbHistoryPhoto->hide();
    haRow->addWidget(gbHistoryPhoto);
    hal->addLayout(haRow);
    btnCancelAOper = new QPushButton(QStringLiteral("Скасувати операцію над анкетою"));
    hal->addWidget(btnCancelAOper, 0, Qt::AlignRight);
    hlay->addWidget(gbHistoryAnketa, 1);
    pgcAnketa->addWidget(history);
    pgcAnketa->hide();
    splitRight_->addWidget(pgcAnketa);
    rl->addWidget(splitRight_, 1);
    splitMain_->addWidget(right);
    // Stretch 0 against 1 lets the tree keep its width when the window is resized, while the right
    // side takes up the difference.
    splitMain_->setStretchFactor(0, 0);
    splitMain_->setStretchFactor(1, 1);
    splitMain_->setSizes({250, 750});
    main->addWidget(splitMain_, 1);

    auto* bottom = new QHBoxLayout;
    sbShowTree = speedButton(QStringLiteral("Дерево"), QStringLiteral("Дерево навчальних закладів"), true);
    sbRequestList = speedButton(QStringLiteral("Заявки"), QStringLiteral("Перелік заявок"), true);
    sbAnketa = speedButton(QStringLiteral("Анкети"), QStringLiteral("Анкети поточної заявки"), true);
    sbShowHistory = speedButton(QStringLiteral("Історія"), QStringLiteral("Історія заявки"), true);
    sbPrintRequest = speedButton(QStringLiteral("Друк"), QStringLiteral("Друкувати заявку"));
    sbNonData = speedButton(QStringLiteral("Неповна інформація"), QStringLiteral("Неповна інформація"));
    // The buttons are checked before connectAll runs, so their toggled signals reach no handler
    // while the panes are still being built.
    sbShowTree->setChecked(true);
    sbRequestList->setChecked(true);
    sbShowHistory->setEnabled(false);
    for (QToolButton* b : {sbShowTree, sbRequestList, sbAnketa, sbShowHistory, sbPrintRequest, sbNonData}) bottom->addWidget(b);
    lblStatus = new QLabel;
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    bottom->addWidget(lblStatus, 1);
    main->addLayout(bottom);
    // Needs both questionnaire models and their grids, so it comes last. The request type is still
    // empty here and reads as 0, which leaves the "Відзнака" column hidden.
    setAnketaColumns();
}

// Gives both questionnaire grids their columns. The cell functions capture the request type and
// the block's operation by value, so they go stale when either changes: refreshRequestState calls
// this again for a new type, and blockChanged for a new block.
void TfmTree::setAnketaColumns() {
    const QString okr = curRequestOkr_;
    auto date = [](const char* f) { return [f](const QSqlRecord& r) { return kv::requests::DateCellText(r.value(QLatin1String(f))); }; };
    auto pib = [](const QSqlRecord& r) { return kv::core::PibToText(s(r, "Pib")); };
    auto vidz = [okr](const QSqlRecord& r) { return kv::core::DpClassText(okr, s(r, "Dp_class")); };
    auto doc = [](const QSqlRecord& r) { return kv::core::PersDocText(s(r, "Pers_doc_type"), s(r, "Pers_doc_seria"), s(r, "Pers_doc_num")); };
    auto sex = [](const QSqlRecord& r) { return kv::core::SexShortName(s(r, "Sex")); };
    auto pay = [](const QSqlRecord& r) { return kv::core::PaymentText(s(r, "Payment")); };
    // Holds back the row-change handlers while the columns are being replaced, so that no half-set
    // grid starts a reload.
    updatingGrid_ = true;
    anketaModel_->setColumns({
        {"nPib", QStringLiteral("Прізвище, ім'я та по-батькові"), pib, {}},
        {"Vidznaka", QStringLiteral("Відзнака"), vidz, {}},
        {"Birthday", QStringLiteral("Дата народж."), date("Birthday"), {}},
        {"Doc", QStringLiteral("Документ, що засвідчує особу"), doc, {}},
        {"Ipn", QStringLiteral("Податк. номер"), {}, {}},
        {"nSex", QStringLiteral("Стать"), sex, {}},
        {"nPayment", QStringLiteral("Основа"), pay, {}},
    });
    QString blockOper;
    // With no current block the text stays empty and counts as operation 0 in the captions below.
    if (const auto b = qryHistory->current()) blockOper = s(*b, "oper");
    hAnketaModel_->setColumns({
        {"OperName", QStringLiteral("Опер."),
         [blockOper](const QSqlRecord& r) {
             return kv::core::OperCaption(r.value("Oper").toInt(), blockOper.toInt(), r.value("Update_id").toInt());
         }, {}},
        {"nPib", QStringLiteral("Прізвище, ім'я та по-батькові"), pib, {}},
        {"Vidznaka", QStringLiteral("Відзнака"), vidz, {}},
        {"Doc", QStringLiteral("Докум., що засвід. особу"), doc, {}},
        {"nSex", QStringLiteral("Стать"), sex, {}},
        {"nPayment", QStringLiteral("Основа"), pay, {}},
        {"Ipn", QStringLiteral("Податк. номер"), {}, {}},
    });
    // Column 6 is "Ipn" here: the leading operation column moves the rest one place to the right
    // and the birthday is left out. Inserting a column means checking the fixed numbers in this
    // method.
    rxdbgHistoryAnketa->setColumnWidth(6, 100);
    const int type = okr.toInt();
    // Only types 1 to 8 show "Відзнака": "4" shows it, while "11" and an empty type, read as 0,
    // hide it. It is column 1 in this grid but column 2 in the history, which starts with the
    // operation.
    rxdbgAnketa->setColumnHidden(1, !(type >= 1 && type <= 8));
    rxdbgHistoryAnketa->setColumnHidden(2, !(type >= 1 && type <= 8));
    rxdbgAnketa->setColumnWidth(0, 220);
    updatingGrid_ = false;
}

void TfmTree::buildMenus() {
    // Makes a menu entry whose command runs inside run(), so an exception ends as a message
    // instead of leaving a Qt slot. The function object is moved into the connection, which keeps
    // it for the action's life.
    auto act = [this](QMenu* m, const QString& text, const char* name, std::function<void()> f) {
        QAction* a = m->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, f = std::move(f)] { run(f); });
        return a;
    };
    MenuTools = MainMenu1->addMenu(QStringLiteral("Інструменти"));
    MenuTools->setObjectName(QStringLiteral("MenuTools"));
    mnuSearch = act(MenuTools, QStringLiteral("Пошук"), "mnuSearch", [this] { SearchCmd(); });
    auto gallery = [this] {
        if (const auto row = currentRequestRow()) kv::requests::ShowGallery(s(*row, "Request_id"), this);
    };
    mnuPhotoGallery = act(MenuTools, QStringLiteral("Фото галерея"), "mnuPhotoGallery", gallery);

    MenuRequest = MainMenu1->addMenu(QStringLiteral("Заявки"));
    MenuRequest->setObjectName(QStringLiteral("MenuRequest"));
    mnuUnsignRequest = act(MenuRequest, QStringLiteral("Змінити заявку"), "mnuUnsignRequest", [this] { UnsignCmd(); });
    mnuUnsignRequest->setShortcut(Qt::Key_F4);
    mnuSignRequest = act(MenuRequest, QStringLiteral("Підписати заявку"), "mnuSignRequest", [this] { SignCmd(); });
    mnuCheckSign = act(MenuRequest, QStringLiteral("Перевірити підпис"), "mnuCheckSign", [this] { CheckSignCmd(); });
    mnuResignRequest = act(MenuRequest, QStringLiteral("Перепідписати заявку"), "mnuResignRequest", [this] { ResignCmd(); });
    MenuRequest->addSeparator();
    mnuOpenRequest = act(MenuRequest, QStringLiteral("Відкрити заявку"), "mnuOpenRequest", [this] { OpenRequestCmd(); });
    mnuAddRequest = act(MenuRequest, QStringLiteral("Додати заявку"), "mnuAddRequest", [this] { AddRequestCmd(); });
    mnuAddRequest->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F4));
    // Kept as one object, like the other shared commands, because the menu bar and the context
    // menu hold separate actions for the same work and must not drift apart.
    auto editRequest = [this] {
        if (const auto row = currentRequestRow()) kv::requests::ZminRequest(kv::requests::KeyOf(*row), qryGetRequest.get());
    };
    auto deleteRequest = [this] {
        if (const auto row = currentRequestRow()) kv::requests::DeleteRequest(kv::requests::KeyOf(*row));
    };
    mnuEditRequest = act(MenuRequest, QStringLiteral("Змінити реквізити заявки"), "mnuEditRequest", editRequest);
    mnuDelRequest = act(MenuRequest, QStringLiteral("Вилучити заявку"), "mnuDelRequest", deleteRequest);
    MenuRequest->addSeparator();
    auto selectAll = [this] {
        // Selecting rows need not move the current one, so the row handler is called by hand: what
        // it enables also depends on how many rows are selected.
        rxdbgRequest->selectAll();
        SetRequestMenu(curStatus_);
        requestRowChanged();
    };
    mnuSelectAll = act(MenuRequest, QStringLiteral("Вибрати всі"), "mnuSelectAll", selectAll);
    mnuIncludeToApdate = act(MenuRequest, QStringLiteral("Всі анкети в останній блок змін"), "mnuIncludeToApdate",
                             [this] { IncludeToUpdateCmd(); });
    mniUpdatePrivileg = act(MenuRequest, QStringLiteral("Виправити пільги"), "mniUpdatePrivileg", [this] { PrivilegeFixCmd(); });
    mniUpdatePrivileg->setStatusTip(QStringLiteral("Автоматично виправити пільги для вибраної(их) заявки(ок)"));
    mniUpdatePrivileg->setToolTip(mniUpdatePrivileg->statusTip());
    menuReport = MainMenu1->addMenu(QStringLiteral("Звіти"));
    menuReport->setObjectName(QStringLiteral("menuReport"));
    auto nonData = [this] {
        auto& h = kv::requests::requestWindowHooks();
        // Both hooks have to be set, and the options step comes first; when it returns false the
        // report is not started.
        if (!h.nonDataOptions || !h.nonDataReport || !h.nonDataOptions(this)) return;
        h.nonDataReport(this, QString());
    };
    mnuNonData = act(menuReport, QStringLiteral("Неповна інформація"), "mnuNonData", nonData);

    pmRequestOper = new QMenu(this);
    pmRequestOper->setObjectName(QStringLiteral("pmRequestOper"));
    popUnsignRequest = act(pmRequestOper, QStringLiteral("Змінити заявки"), "popUnsignRequest", [this] { UnsignCmd(); });
    popUnsignRequest->setShortcut(Qt::Key_F4);
    popSignRequest = act(pmRequestOper, QStringLiteral("Підписати заявку"), "popSignRequest", [this] { SignCmd(); });
    popCheckSign = act(pmRequestOper, QStringLiteral("Перевірити підпис"), "popCheckSign", [this] { CheckSignCmd(); });
    popResignRequest = act(pmRequestOper, QStringLiteral("Перепідписати заявку"), "popResignRequest", [this] { ResignCmd(); });
    pmRequestOper->addSeparator();
    popOpenRequest = act(pmRequestOper, QStringLiteral("Відкрити заявку"), "popOpenRequest", [this] { OpenRequestCmd(); });
    popAddRequest = act(pmRequestOper, QStringLiteral("Додати заявку"), "popAddRequest", [this] { AddRequestCmd(); });
    popAddRequest->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F4));
    popEditRequest = act(pmRequestOper, QStringLiteral("Змінити реквізити заявки"), "popEditRequest", editRequest);
    popDelRequest = act(pmRequestOper, QStringLiteral("Вилучити заявку"), "popDelRequest", deleteRequest);
    pmRequestOper->addSeparator();
    popSelectAll = act(pmRequestOper, QStringLiteral("Вибрати всі"), "popSelectAll", selectAll);
    popIncludeToApdate = act(pmRequestOper, QStringLiteral("Всі анкети в останній блок змін"), "popIncludeToApdate",
                             [this] { IncludeToUpdateCmd(); });
    popUpdatePrivileg = act(pmRequestOper, QStringLiteral("Виправити пільги"), "popUpdatePrivileg", [this] { PrivilegeFixCmd(); });
    pmRequestOper->addSeparator();
    miAddAnketa = act(pmRequestOper, QStringLiteral("Нова анкета"), "miAddAnketa", [this] { AddAnketaCmd(); });
    miZminAnketa = act(pmRequestOper, QStringLiteral("Змінити анкету"), "miZminAnketa", [this] { ZminAnketaCmd(); });
    pmRequestOper->addSeparator();
    miPrintRequest = act(pmRequestOper, QStringLiteral("Друкувати заявку"), "miPrintRequest", [this] { PrintCmd(); });
    miOtherBases = pmRequestOper->addMenu(QStringLiteral("Сумісність з іншими базами"));
    miOtherBases->setObjectName(QStringLiteral("miOtherBases"));
    miOtherBases->menuAction()->setVisible(false);
    miImportText = act(miOtherBases, QStringLiteral("Імпорт даних у текстовому форматі"), "miImportText", [this] { ImportTextCmd(); });
    miExportText = act(miOtherBases, QStringLiteral("Експорт даних у текстовий формат"), "miExportText", [this] { ExportTextCmd(); });
    pmRequestOper->addSeparator();
    popupPhotoGallery = act(pmRequestOper, QStringLiteral("Фото галерея"), "popupPhotoGallery", gallery);
    // The context menu's twins are brought in line with the menu bar just before it opens, so
    // their state between openings does not matter.
    connect(pmRequestOper, &QMenu::aboutToShow, this, [this] { requestPopupShown(); });

    pmDrag = new QMenu(this);
    popCopy = act(pmDrag, QStringLiteral("Скопіювати"), "popCopy", [this] { CopyAnketasCmd(); });
    popPaste = act(pmDrag, QStringLiteral("Вставити"), "popPaste", [this] { PasteAnketasCmd(); });

    popupTree = new QMenu(this);
    popupTree->setObjectName(QStringLiteral("popupTree"));
    // The hooks are read when an action fires, not while the menu is being built, so a report
    // registered after this window was made still works. Each action tests its own hook first.
    auto& rh = treeReportHooks();
    // Returns a copy, or a default record when no node with a record is chosen, so the report
    // actions need no null test.
    auto chosen = [this]() -> TTreeNodeRec {
        const TTreeNodeRec* r = NodeRec(ChosenNode());
        return r ? *r : TTreeNodeRec{};
    };
    // A node without a region of its own falls back to the program's RegionId.
    auto region = [](const TTreeNodeRec& r) { return r.region_id.isEmpty() ? kv::core::RegionId : r.region_id; };
    popupRegionSchool = act(popupTree, QStringLiteral("Статистика по школах обласного підпорядкування"), "popupRegionSchool",
                            [this, &rh, chosen, region] {
                                const auto r = chosen();
                                if (rh.regionSchoolStatistics) rh.regionSchoolStatistics(this, r.kind, region(r));
                            });
    popupDistrSchool = act(popupTree, QStringLiteral("Статистика по школах районого підпорядкування"), "popupDistrSchool",
                           [this, &rh, chosen, region] {
                               const auto r = chosen();
                               // The district goes along for a district node only; a region node
                               // passes an empty one.
                               if (rh.districtSchoolStatistics)
                                   rh.districtSchoolStatistics(this, r.kind, region(r), r.kind == nkDistrict ? r.district_id : QString());
                           });
    popupStatisticPtu = act(popupTree, QStringLiteral("Статистика по ПТУ"), "popupStatisticPtu", [this, &rh, chosen, region] {
        const auto r = chosen();
        if (rh.ptuStatistics) rh.ptuStatistics(this, r.kind, region(r));
    });
    popBlankReport = act(popupTree, QStringLiteral("Звіт по бланкам для НЗ"), "popBlankReport", [this, &rh, chosen] {
        const auto r = chosen();
        if (rh.blankReport) rh.blankReport(this, r.kind, r.school_id);
    });
    popupTree->addSeparator();
    popupCopySchool = act(popupTree, QStringLiteral("Скопіювати заклад"), "popupCopySchool", [this] { CopySchool(); });
    popupPasteSchool = act(popupTree, QStringLiteral("Вставити заклад"), "popupPasteSchool", [this] { PasteSchoolCmd(); });
    popupPasteSchool->setEnabled(false);
    // Nothing is chosen yet; tvTreeChange enables each action according to the kind of node.
    for (QAction* a : {popupRegionSchool, popupDistrSchool, popupStatisticPtu, popBlankReport, popupCopySchool}) a->setEnabled(false);
    connect(popupTree, &QMenu::aboutToShow, this, [this] { popupTreePopup(); });
}

// Binds to the grids' selection models, which Qt creates in setModel. Giving a grid another model
// later would bring a new selection model, and the handlers connected here would stay behind on
// the old one.
void TfmTree::connectAll() {
    connect(tvTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { ExpandNode(i); });
    connect(tvTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { CollapseNode(i); });
    connect(tvTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) {
        // The current item is null when the tree has none left. The flag is up while
        // refreshRequestState rebuilds the list by itself, and a second rebuild from here would
        // run into the first.
        if (now && !inNodeChange_) run([this] { tvTreeChange(); });
    });
    connect(tvTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The node under the mouse becomes the chosen one before the menu opens, since the menu's
        // actions work on the chosen node and not on the clicked position.
        if (QTreeWidgetItem* i = tvTree->itemAt(p)) tvTree->setCurrentItem(i);
        popupTree->popup(tvTree->viewport()->mapToGlobal(p));
    });
    connect(rxdbgRequest->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_) return;
        // The grid's row is carried over to the query first, because requestRowChanged and the
        // commands read the query's current row. A row beyond the query's end is not passed on.
        if (now.isValid() && now.row() < qryGetRequest->rowCount()) qryGetRequest->setCurrentIndex(now.row());
        run([this] { requestRowChanged(); });
    });
    connect(rxdbgRequest->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (updatingGrid_) return;
        SetRequestMenu(curStatus_);
        // No selection counts as one request, as the single commands then use the current row.
        // From two rows on, opening is switched off.
        const bool one = SelectedRequestRows().size() <= 1 && !qryGetRequest->isEmpty();
        mnuOpenRequest->setEnabled(one);
        buttonOpenRequest->setEnabled(one);
        updateHeader();
    });
    connect(rxdbgRequest, &QTableView::doubleClicked, this, [this] { run([this] { OpenRequestCmd(); }); });
    connect(rxdbgRequest->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { run([this, c] { SortRequestsBy(c); }); });
    connect(rxdbgRequest, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmRequestOper->popup(rxdbgRequest->viewport()->mapToGlobal(p)); });
    connect(rxdbgAnketa, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmRequestOper->popup(rxdbgAnketa->viewport()->mapToGlobal(p)); });
    connect(rxdbgAnketa->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_) return;
        if (now.isValid() && now.row() < qryGetAnketa->rowCount()) qryGetAnketa->setCurrentIndex(now.row());
        anketaRowChanged();
    });
    connect(rxdbgAnketa, &QTableView::doubleClicked, this, [this] {
        if (btnEditAnketa->isEnabled()) ZminAnketaCmd();
    });
    connect(rxdbgBlock->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_) return;
        if (now.isValid() && now.row() < qryHistory->rowCount()) qryHistory->setCurrentIndex(now.row());
        run([this] { blockChanged(); });
    });
    connect(rxdbgHistoryAnketa->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (updatingGrid_) return;
        if (now.isValid() && now.row() < qryHistoryAnketa->rowCount()) qryHistoryAnketa->setCurrentIndex(now.row());
        historyAnketaChanged();
    });
    // The buttons fire the menu actions, so both ways run the same command with the same handling
    // of exceptions.
    connect(buttonOpenRequest, &QPushButton::clicked, this, [this] { mnuOpenRequest->trigger(); });
    connect(buttonAddRequest, &QPushButton::clicked, this, [this] { mnuAddRequest->trigger(); });
    connect(btnEditRequest, &QPushButton::clicked, this, [this] { mnuEditRequest->trigger(); });
    connect(btnAddAnketa, &QPushButton::clicked, this, [this] { AddAnketaCmd(); });
    connect(btnEditAnketa, &QPushButton::clicked, this, [this] { ZminAnketaCmd(); });
    connect(btnDelAnketa, &QPushButton::clicked, this, [this] { DelAnketaCmd(); });
    connect(btnCancelBlock, &QPushButton::clicked, this, [this] {
        const auto b = qryHistory->current();
        if (!b) return;
        run([this, b] {
            // The history query does not select the request's id, so the key takes it from
            // curRequestId_ and the block's number and time from the row.
            kv::requests::CancelRequestBlock({curRequestId_, b->value("update_id").toInt(), kv::requests::AsDateTime(b->value("update_time"))});
        });
    });
    connect(btnCancelAOper, &QPushButton::clicked, this, [this] {
        const auto row = qryHistoryAnketa->current();
        if (!row) return;
        run([this, row] {
            kv::requests::CancelAnketaOper(*row, qryGetAnketa.get(), anketaFilter_ ? &*anketaFilter_ : nullptr);
            afterAnketaCommand();
        });
    });
    connect(sbPrintRequest, &QToolButton::clicked, this, [this] { run([this] { PrintCmd(); }); });
    connect(sbNonData, &QToolButton::clicked, this, [this] { mnuNonData->trigger(); });
    connect(sbRequestFilter, &QToolButton::clicked, this, [this] {
        run([this] {
            auto& d = filterDialog();
            // The dialog gets the institution and a borrowed pointer to the present filter, valid
            // for exec only. On OK it hands over a new record that replaces the window's, and the
            // list is rebuilt with the chosen node's condition; on cancel nothing changes.
            d.SchoolId = curSchoolId_;
            d.CurrentFilter = requestFilter_.get();
            const bool ok = d.exec() == QDialog::Accepted;
            d.CurrentFilter = nullptr;
            if (!ok) return;
            requestFilter_ = d.GetRequestFilter();
            sbCancelRequestFilter->setEnabled(true);
            RebuildRequestList(DodUmova());
        });
    });
    connect(sbCancelRequestFilter, &QToolButton::clicked, this, [this] {
        requestFilter_.reset();
        sbCancelRequestFilter->setEnabled(false);
        run([this] { RebuildRequestList(DodUmova()); });
    });
    connect(cbFilterSign, &QComboBox::activated, this, [this](int i) { run([this, i] { SetSignFilter(i); }); });
    connect(cbFilterSending, &QComboBox::activated, this, [this](int i) { run([this, i] { SetSendFilter(i); }); });
    connect(sbAnketaFilter, &QToolButton::clicked, this, [this] {
        auto* dialog = flt::fmSearchAnketa;
        // Unlike the request filter, which can make its own dialog, this one needs the shared
        // dialog and does nothing without it.
        if (!dialog) return;
        dialog->AnketaOkr = curRequestOkr_.toInt();
        dialog->CurrentFilter = anketaFilter_ ? &*anketaFilter_ : nullptr;
        const bool ok = dialog->exec() == QDialog::Accepted;
        dialog->CurrentFilter = nullptr;
        if (!ok) return;
        // Kept by value in an optional, not as an owned pointer. Calls that take the filter get
        // its address, or null when there is none.
        anketaFilter_ = *dialog->GetAnketaFilter();
        sbCancelAnketaFilter->setEnabled(true);
        run([this] { rebuildAnketaList(); });
    });
    connect(sbCancelAnketaFilter, &QToolButton::clicked, this, [this] {
        anketaFilter_.reset();
        sbCancelAnketaFilter->setEnabled(false);
        run([this] { rebuildAnketaList(); });
    });
    connect(sbShowTree, &QToolButton::toggled, this, [this](bool on) { toggleTree(on); });
    connect(sbRequestList, &QToolButton::toggled, this, [this](bool on) { toggleRequestList(on); });
    connect(sbAnketa, &QToolButton::toggled, this, [this](bool on) { run([this, on] { ShowLowerPane(on); }); });
    connect(sbShowHistory, &QToolButton::toggled, this, [this](bool on) { run([this, on] { ShowHistory(on); }); });
    // Three uses of the filter: drag and drop on the questionnaire viewport, Enter in the request
    // grid, and a double click on a photo.
    rxdbgAnketa->viewport()->installEventFilter(this);
    rxdbgRequest->installEventFilter(this);
    for (QLabel* img : {imgPhoto, imgHistoryPhoto}) img->installEventFilter(this);
}

// Shows the text of a std::exception to the user and goes on; other exception types pass through.
// What a command changed before it threw stays changed, so each command has to order its steps
// with that in mind.
void TfmTree::run(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        kv::sys::showError(this, QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- the tree

const TTreeNodeRec* TfmTree::NodeRec(QTreeWidgetItem* node) const {
    // The pointer leads into the tree item and dies with it. Collapsing a parent deletes the item,
    // so code that may reach CollapseNode has to copy the record first.
    TreeItem* i = item(node);
    return i ? &i->rec : nullptr;
}

QTreeWidgetItem* TfmTree::ChosenNode() const { return tvTree->currentItem(); }

void TfmTree::ChooseNode(QTreeWidgetItem* node) {
    // Setting the item that is already current sends no signal, so the handler is called directly
    // in that case.
    if (node == tvTree->currentItem()) run([this] { tvTreeChange(); });
    else tvTree->setCurrentItem(node);
}

QTreeWidgetItem* TfmTree::addChild(QTreeWidgetItem* parent, const TreeChild& child) {
    auto* i = new TreeItem(child);
    // An empty child makes the tree draw the expand mark before the real children are read;
    // ExpandNode replaces it.
    if (child.expandable) i->addChild(new QTreeWidgetItem);
    if (parent) parent->addChild(i);
    else tvTree->addTopLevelItem(i);
    return i;
}

void TfmTree::removeChildren(QTreeWidgetItem* node) {
    // takeChildren hands the items over to the caller, so they have to be deleted here or they
    // would leak.
    const QList<QTreeWidgetItem*> children = node->takeChildren();
    qDeleteAll(children);
}

Subordination TfmTree::subordinationOf(QTreeWidgetItem* node) const {
    // Starts at the parent, so the node's own kind does not count, and the nearest match wins:
    // under a district that itself lies below a regions node the answer is District. Nodes without
    // a record are passed over.
    for (QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) {
        const TTreeNodeRec* r = NodeRec(p);
        if (!r) continue;
        if (r->kind == nkDistrict) return Subordination::District;
        if (r->kind == nkRegions) return Subordination::Region;
    }
    return Subordination::None;
}

// Reads the children of a node on first expansion, or the top level when node is null. Children
// found are added even when the listing failed part of the way, and the error is shown last, once
// the tree is whole again.
void TfmTree::ExpandNode(QTreeWidgetItem* node) {
    WaitCursor wait;
    TreeItem* ti = item(node);
    if (node && !ti) return;
    if (ti && ti->image() == imFolder) ti->setImage(imFolderOpen);
    if (node) {
        // Only the placeholder is there unless the node was filled before.
        if (node->childCount() > 0 && item(node->child(0))) return;
        // What is left at this point is the placeholder, or nothing; it goes before the listing so
        // that an empty or failed result leaves no blank line.
        removeChildren(node);
    }
    TreeLister lister(dmData->dbKVELOR);
    TreeExpansion ex;
    QString error;
    try {
        // The second argument is true only for a top-level node: a null node gives false, and so
        // does one that has a parent.
        lister.ExpandNode(ti ? &ti->rec : nullptr, node && !node->parent(), subordinationOf(node), ex);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    {
        // The tree sends no signals while children go in, so filling a branch cannot start
        // tvTreeChange.
        const QSignalBlocker block(tvTree);
        for (const TreeChild& c : ex.children) addChild(node, c);
    }
    // The caption is put together from the base caption each time, so a second expansion does not
    // add a second count. A listing of zero leaves the caption bare.
    if (ti && ex.listed > 0) ti->setText(0, ti->baseCaption + CountSuffix(ex.listed));
    if (!error.isEmpty()) kv::sys::showError(this, error);
}

// Throws the children away and puts the placeholder back, so the next expansion reads the database
// again. PasteSchoolCmd uses this to refresh a branch.
void TfmTree::CollapseNode(QTreeWidgetItem* node) {
    TreeItem* ti = item(node);
    if (!ti) return;
    ti->setText(0, ti->baseCaption);
    if (ti->image() == imFolderOpen) ti->setImage(imFolder);
    bool chosenInside = false;
    // Climbs from the chosen node to the root. With region, folder and school nested, a chosen
    // school counts as inside when the region is collapsed, because the folder on the way has the
    // region as its parent.
    for (QTreeWidgetItem* c = tvTree->currentItem(); c; c = c->parent())
        if (c->parent() == node) chosenInside = true;
    if (chosenInside) {
        // The choice moves to the collapsed node before its children are deleted, without a
        // signal. The handler runs once at the end, when the tree is consistent.
        const QSignalBlocker block(tvTree);
        tvTree->setCurrentItem(node);
    }
    removeChildren(node);
    node->addChild(new QTreeWidgetItem);
    if (chosenInside) run([this] { tvTreeChange(); });
}

QString TfmTree::DodUmova() {
    const TTreeNodeRec* r = NodeRec(ChosenNode());
    if (!r) return {};
    // Besides returning the condition, the call binds the faculty id in the request query. It
    // stands as an argument of the rebuild calls, so the parameter is set before the query is
    // built. Without a chosen node the condition is empty.
    if (!r->faculty_id.isEmpty()) qryGetRequest->setParam(kTreeFacultyParam, r->faculty_id);
    return GetDodUmova(*r);
}

// Prefers the shared dialog; otherwise one is made on first need and kept, so later calls meet the
// same object.
kv::requests::filters::TfmSearchRequest& TfmTree::filterDialog() {
    if (flt::fmSearchRequest) return *flt::fmSearchRequest;
    if (!ownFilterDialog_) ownFilterDialog_ = std::make_unique<flt::TfmSearchRequest>(this);
    return *ownFilterDialog_;
}

// Loads the present filter into the dialog without showing it. The dialog holds a borrowed pointer
// afterwards, so the caller has to clear CurrentFilter once it has taken the new record.
void TfmTree::prepareFilterDialog(flt::TfmSearchRequest& d) const {
    d.SchoolId = curSchoolId_;
    d.CurrentFilter = requestFilter_.get();
    d.Open();
}

// Brings the right side in line with the chosen node. The request query is rebuilt only when
// institution, faculty or type differ from what is on show, or when no institution is chosen; the
// actions and the header are set each time.
void TfmTree::tvTreeChange() {
    const TTreeNodeRec* r = NodeRec(ChosenNode());
    if (!r) return;
    // Copied because the rebuild below runs through many handlers, and the pointer is good only as
    // long as the tree item is.
    const TTreeNodeRec rec = *r;
    bool changed = false;
    if (rec.school_id != curSchoolId_) {
        curSchoolId_ = rec.school_id;
        changed = true;
    }
    // Faculty and type act through the filter. Going from an institution to one of its faculties
    // leaves school_id alone, so it is SetFac that puts the faculty into the dialog and the record
    // read back that carries it into the query.
    if (rec.faculty_id != curFacultyId_ || rec.okr != curOkr_) {
        auto& d = filterDialog();
        prepareFilterDialog(d);
        if (rec.faculty_id != curFacultyId_) d.SetFac(rec.faculty_id);
        if (rec.okr != curOkr_) d.SetOkr(QString::number(rec.okr));
        requestFilter_ = d.GetRequestFilter();
        d.CurrentFilter = nullptr;
        curFacultyId_ = rec.faculty_id;
        curOkr_ = rec.okr;
        changed = true;
    }
    // A negative id is rebuilt each time, even when the same id was there before.
    if (changed || curSchoolId_ < 0) {
        kv::core::BuildRequestSQL(curRequestId_, curSchoolId_, *qryGetRequest, requestFilter_.get(), true, QString(), QString(),
                                  requestSortField_.isEmpty() ? std::nullopt : std::optional<QString>(requestSortField_));
        kv::core::ShowAnketaCount(*qryGetRequest, labelAnketaCount);
        reloadRequestModel();
        requestRowChanged();
    }
    // -1 stands for no institution, and a new request needs one.
    const bool school = curSchoolId_ != -1;
    for (QAction* a : {mnuAddRequest, popAddRequest}) a->setEnabled(school);
    buttonAddRequest->setEnabled(school);
    popupRegionSchool->setEnabled(rec.kind == nkRegion && bool(treeReportHooks().regionSchoolStatistics));
    popupStatisticPtu->setEnabled(rec.kind == nkRegion && bool(treeReportHooks().ptuStatistics));
    popupDistrSchool->setEnabled((rec.kind == nkRegion || rec.kind == nkDistrict) && bool(treeReportHooks().districtSchoolStatistics));
    popBlankReport->setEnabled(rec.kind == nkSchool && bool(treeReportHooks().blankReport));
    popupCopySchool->setEnabled(rec.kind == nkSchool);
    // Remembered for CopySchool. The copy action is enabled on an institution node only, so the
    // record then matches the choice.
    if (rec.kind == nkSchool) lastSchoolRec_ = rec;
    updateHeader();
}

void TfmTree::popupTreePopup() {
    const TTreeNodeRec* r = NodeRec(ChosenNode());
    // Decided at each opening, because it depends on two things that change apart from each other:
    // the chosen node and the copied record.
    popupPasteSchool->setEnabled(r && CanPasteSchool(*r, schoolClipboard_));
}

void TfmTree::CopySchool() {
    // The old copy goes first, so with no institution remembered the clipboard ends up empty
    // rather than keeping an earlier one.
    schoolClipboard_.reset();
    if (lastSchoolRec_) schoolClipboard_ = *lastSchoolRec_;
}

void TfmTree::PasteSchoolCmd() {
    // The condition is worked out again here, so the command does not depend on the state left
    // from the menu's last opening.
    popupTreePopup();
    if (!popupPasteSchool->isEnabled() || !schoolClipboard_) return;
    QTreeWidgetItem* node = ChosenNode();
    const TTreeNodeRec chosen = *NodeRec(node);
    // Stays true when PasteSchool throws a KvError, so the branch is read again after a failure as
    // well. Other exceptions leave for run() and skip the refresh.
    bool refresh = true;
    try {
        refresh = PasteSchool(*schoolClipboard_, chosen, QDate::currentDate());
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
    }
    if (!refresh) return;
    if (chosen.kind == nkSchools) {
        if (node->isExpanded()) {
            // Closing and opening again goes through CollapseNode and ExpandNode, which drops the
            // children and reads them anew.
            node->setExpanded(false);
            node->setExpanded(true);
        }
    } else if (QTreeWidgetItem* parent = node->parent()) {
        if (parent->isExpanded()) {
            // CollapseNode deletes the parent's children, the node among them, so node must not be
            // touched after this line. The choice has then moved to the parent, which is what the
            // next test looks for before opening it again.
            parent->setExpanded(false);
            if (tvTree->currentItem() == parent) parent->setExpanded(true);
        }
    }
}

// ---------------------------------------------------------------- the request list

void TfmTree::reloadRequestModel() {
    // Expects the query to be rebuilt already. The grid is put on the query's current row with the
    // handlers held back, and the callers then run requestRowChanged once themselves.
    updatingGrid_ = true;
    requestModel_->rebuilt();
    if (qryGetRequest->currentIndex() >= 0) rxdbgRequest->setCurrentIndex(requestModel_->index(qryGetRequest->currentIndex(), 0));
    updatingGrid_ = false;
}

void TfmTree::reloadAnketaModel() {
    updatingGrid_ = true;
    anketaModel_->reload();
    if (qryGetAnketa->currentIndex() >= 0) rxdbgAnketa->setCurrentIndex(anketaModel_->index(qryGetAnketa->currentIndex(), 0));
    updatingGrid_ = false;
}

// The common way to renew the list: query, count, model, then all that hangs on the current row.
// stayOn goes to the builder as the request to return to, and an empty sort field is passed as no
// value.
void TfmTree::RebuildRequestList(const QString& line5, const QString& stayOn) {
    kv::core::BuildRequestSQL(stayOn, curSchoolId_, *qryGetRequest, requestFilter_.get(), true, QString(), line5,
                              requestSortField_.isEmpty() ? std::nullopt : std::optional<QString>(requestSortField_));
    kv::core::ShowAnketaCount(*qryGetRequest, labelAnketaCount);
    reloadRequestModel();
    requestRowChanged();
}

void TfmTree::rebuildOnChosenNode() {
    // Makes the comparison in tvTreeChange fail on purpose, so an unchanged node is rebuilt too; a
    // node with id -1 gets there through the negative test.
    curSchoolId_ = 0;
    tvTreeChange();
}

QList<int> TfmTree::SelectedRequestRows() const {
    QList<int> out;
    if (rxdbgRequest->selectionModel())
        for (const QModelIndex& i : rxdbgRequest->selectionModel()->selectedRows()) out << i.row();
    // The selection lists rows in the order they were picked, so rows clicked as 7, 2, 5 come out
    // as 2, 5, 7 and the batches run from top to bottom.
    std::sort(out.begin(), out.end());
    return out;
}

void TfmTree::SelectRequestRows(const QList<int>& rows) {
    rxdbgRequest->clearSelection();
    for (int r : rows)
        rxdbgRequest->selectionModel()->select(requestModel_->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

std::optional<QSqlRecord> TfmTree::currentRequestRow() const { return qryGetRequest->current(); }

// Names the version that questionnaire commands work on. It is put together from three fields that
// requestRowChanged sets for the current row, so it is meaningful only after that has run.
VersionKey TfmTree::currentBlock() const { return {curRequestId_, curUpdateId_, curUpdateTime_}; }

// The centre of the window: whatever follows from the current request is settled here, and the
// methods that reload the list end with it. The status comes first, because the menus, the block
// and the editing buttons are judged by it.
void TfmTree::requestRowChanged() {
    if (closing_) return;
    const bool rows = !qryGetRequest->isEmpty();
    const int selected = int(SelectedRequestRows().size());
    auto& hooks = kv::requests::requestWindowHooks();
    const bool nonData = bool(hooks.nonDataOptions) && bool(hooks.nonDataReport);
    std::optional<QSqlRecord> row = currentRequestRow();
    if (rows && row) {
        for (QAction* a : {mnuSelectAll, popSelectAll}) a->setEnabled(true);
        sbAnketa->setEnabled(true);
        curRequestId_ = s(*row, "Request_id");
        mnuOpenRequest->setEnabled(selected <= 1);
        mnuNonData->setEnabled(nonData);
        sbNonData->setEnabled(nonData);
        for (QAction* a : {mnuPhotoGallery, popupPhotoGallery}) a->setEnabled(true);
    } else {
        for (QAction* a : {mnuSelectAll, popSelectAll, mnuOpenRequest, mnuNonData, mnuPhotoGallery, popupPhotoGallery,
                           mnuIncludeToApdate, popIncludeToApdate, mnuUnsignRequest, popUnsignRequest, mnuCheckSign, popCheckSign})
            a->setEnabled(false);
        sbNonData->setEnabled(false);
        sbAnketa->setEnabled(false);
        curRequestId_.clear();
        // As a number -1 has each bit set, so bit() answers yes for whatever flag is asked. Code
        // that tests flags has to rule this value out first, as anketaRowChanged does with the
        // empty request id.
        curStatus_ = -1;
    }
    if (row) {
        // May find that the request no longer exists. It then clears curRequestId_ and rebuilds
        // the list, which runs this method again from inside; when no request is left, the rest is
        // skipped.
        refreshRequestState();
        if (closing_ || curRequestId_.isEmpty()) return;
        // Moving questionnaires into the last block makes sense only where a change has been
        // started and is not signed yet.
        const bool include = bit(curStatus_, kv::requests::rsChanged) && !bit(curStatus_, kv::requests::rsSigned);
        mnuIncludeToApdate->setEnabled(include);
        popIncludeToApdate->setEnabled(include);
        // Replaces the block just derived from the status with the version of the list row, which
        // currentBlock() gives to the questionnaire commands.
        curUpdateId_ = row->value("Update_id").toInt();
        curUpdateTime_ = kv::requests::AsDateTime(row->value("Update_time"));
    } else {
        sbShowHistory->setEnabled(false);
        pgcAnketa->setCurrentIndex(0);
    }
    updateHeader();
    // The questionnaires are not read while the pane is hidden; ShowLowerPane calls this method on
    // opening to catch up. isVisibleTo also answers yes before the window itself has been shown.
    if (pgcAnketa->isVisibleTo(this)) rebuildAnketaList();
    buttonOpenRequest->setEnabled(mnuOpenRequest->isEnabled());
    lblStatus->setText(row ? kv::requests::GetRequestStatusText(curStatus_) : QString());
    const bool printable = row.has_value() && (hooks.printCertRequest || hooks.printDiplRequest);
    sbPrintRequest->setEnabled(printable);
    // Needed even with the pane hidden, because the editing buttons, which the context menu
    // copies, depend on the new status.
    anketaRowChanged();
}

void TfmTree::refreshRequestState() {
    QSqlRecord last;
    curStatus_ = kv::requests::GetRequestStatus(curRequestId_, &last);
    if (curStatus_ == -1) {
        // The request went between two refreshes: the list is rebuilt instead.
        curRequestId_.clear();
        // The rebuild comes back here through requestRowChanged. If the next request is missing as
        // well, the flag stops a second round. It is lowered on an exception too, or node changes
        // would be ignored from then on.
        if (!inNodeChange_) {
            inNodeChange_ = true;
            try {
                rebuildOnChosenNode();
            } catch (...) {
                inNodeChange_ = false;
                throw;
            }
            inNodeChange_ = false;
        }
        return;
    }
    const QString okr = last.value("Okr").toString();
    // The captions and the hidden column depend on the type, so the columns are renewed only when
    // it differs from the last one.
    if (okr != curRequestOkr_) {
        curRequestOkr_ = okr;
        setAnketaColumns();
    }
    const int type = okr.toInt();
    // Photos are shown for types 11 and 12 only, and the group's visibility later decides whether
    // a photo is read at all.
    gbPhoto->setVisible(type == 11 || type == 12);
    gbHistoryPhoto->setVisible(type == 11 || type == 12);
    curUpdateId_ = kv::requests::StatusBlock(curStatus_);
    curUpdateTime_ = kv::requests::AsDateTime(last.value("Update_time"));
    const bool history = bit(curStatus_, kv::requests::rsChanged) || bit(curStatus_, kv::requests::rsCancelled);
    sbShowHistory->setEnabled(history);
    if (history) {
        // The button keeps its position while the user moves between requests, so a request with a
        // history opens on the page seen last.
        pgcAnketa->setCurrentIndex(sbShowHistory->isChecked() ? 1 : 0);
        // The grid is moved with its handler held back, and blockChanged is called once below.
        // Without that the block's contents could be loaded twice.
        updatingGrid_ = true;
        qryHistory->setParam(QStringLiteral("Request_id"), curRequestId_);
        qryHistory->open();
        blockModel_->reload();
        if (qryHistory->currentIndex() >= 0) rxdbgBlock->setCurrentIndex(blockModel_->index(0, 0));
        updatingGrid_ = false;
        blockChanged();
    } else {
        // Closed rather than left with the previous request's blocks; ShowHistory and
        // RefreshRequestCont ask isOpen() before they use it.
        qryHistory->close();
        blockModel_->reload();
        pgcAnketa->setCurrentIndex(0);
    }
    SetRequestMenu(curStatus_);
}

// Sets the request actions from a status and the number of selected rows, then copies state and
// caption to the context menu's twins. Call it again whenever the selection changes, since from
// two rows on the status no longer counts.
void TfmTree::SetRequestMenu(RequestStatus st) {
    using namespace kv::requests;
    const bool empty = qryGetRequest->isEmpty();
    const int selected = int(SelectedRequestRows().size());
    if (selected > 1) {
        // With several rows the statuses are not looked up here. The actions are offered, and the
        // batch commands for checking and signing again test each row themselves.
        for (QAction* a : {mniUpdatePrivileg, mnuSignRequest, mnuResignRequest, mnuCheckSign, mnuUnsignRequest}) a->setEnabled(true);
        mnuSignRequest->setText(QStringLiteral("Підписати заявки"));
        mnuUnsignRequest->setText(QStringLiteral("Змінити заявки"));
        mnuResignRequest->setText(QStringLiteral("Перепідписати заявки"));
        mnuCheckSign->setText(QStringLiteral("Перевірити підписи"));
        mnuEditRequest->setEnabled(false);
    } else {
        mnuSignRequest->setText(QStringLiteral("Підписати заявку"));
        mnuUnsignRequest->setText(QStringLiteral("Змінити заявку"));
        mnuResignRequest->setText(QStringLiteral("Перепідписати заявку"));
        mnuCheckSign->setText(QStringLiteral("Перевірити підпис"));
        bool privileg = false;
        if (const auto row = currentRequestRow(); !empty && row) {
            const int okr = row->value("Okr").toInt();
            // Offered for types 11 and 12 with "Forma" equal to "0", as long as the request is not
            // signed; a NULL "Forma" rules it out.
            privileg = (okr == 11 || okr == 12) && !row->isNull("Forma") && s(*row, "Forma") == QLatin1String("0") && !bit(st, rsSigned);
        }
        mniUpdatePrivileg->setEnabled(privileg);
        // Signed is tested before cancelled, so a request that is both offers changing and not
        // signing. A status that fits none of the branches leaves the two actions as they were.
        if (st == 0) {
            mnuSignRequest->setEnabled(true);
            mnuUnsignRequest->setEnabled(false);
        } else if (bit(st, rsSigned)) {
            mnuSignRequest->setEnabled(false);
            mnuUnsignRequest->setEnabled(true);
        } else if (bit(st, rsCancelled) || bit(st, rsChanged)) {
            mnuSignRequest->setEnabled(true);
            mnuUnsignRequest->setEnabled(false);
        }
        // A signature can be renewed only while the request is neither cancelled nor sent.
        mnuResignRequest->setEnabled(bit(st, rsSigned) && !bit(st, rsCancelled) && !bit(st, rsSent));
        mnuCheckSign->setEnabled(bit(st, rsSigned));
        mnuDelRequest->setEnabled(!bit(st, rsSigned) && !bit(st, rsCancelled));
        // Shifting drops the low eight bits: 0x0FF gives 0, 0x100 gives 1. With 0 left and no
        // signature the caption speaks of deleting, otherwise of cancelling.
        mnuDelRequest->setText((st >> 8) == 0 && !bit(st, rsSigned) ? QStringLiteral("Вилучити заявку") : QStringLiteral("Скасувати заявку"));
        mnuEditRequest->setEnabled(!bit(st, rsSigned) && !bit(st, rsCancelled));
    }
    // Comes last so that it overrides both branches above, which do not look at whether the list
    // has rows.
    if (empty) {
        mnuUnsignRequest->setEnabled(false);
        mnuCheckSign->setEnabled(false);
    }
    btnEditRequest->setEnabled(mnuEditRequest->isEnabled());
    const std::pair<QAction*, QAction*> twins[] = {{popSignRequest, mnuSignRequest}, {popResignRequest, mnuResignRequest},
                                                   {popCheckSign, mnuCheckSign}, {popUnsignRequest, mnuUnsignRequest}};
    for (const auto& [pop, menu] : twins) {
        pop->setEnabled(menu->isEnabled());
        pop->setText(menu->text());
    }
}

void TfmTree::requestPopupShown() {
    // Run first, because the pairs below copy the state that it leaves in the menu bar.
    SetRequestMenu(curStatus_);
    const std::pair<QAction*, QAction*> twins[] = {
        {popUpdatePrivileg, mniUpdatePrivileg}, {popEditRequest, mnuEditRequest},   {popDelRequest, mnuDelRequest},
        {popSignRequest, mnuSignRequest},       {popResignRequest, mnuResignRequest}, {popCheckSign, mnuCheckSign},
        {popupPhotoGallery, mnuPhotoGallery},   {popOpenRequest, mnuOpenRequest},   {popAddRequest, mnuAddRequest}};
    for (const auto& [pop, menu] : twins) pop->setEnabled(menu->isEnabled());
    popDelRequest->setText(mnuDelRequest->text());
    const bool lower = pgcAnketa->isVisibleTo(this);
    // The two questionnaire entries are hidden along with the pane, as their list is then out of
    // sight.
    miAddAnketa->setVisible(lower);
    miZminAnketa->setVisible(lower);
    miAddAnketa->setEnabled(btnAddAnketa->isEnabled());
    miZminAnketa->setEnabled(btnEditAnketa->isEnabled());
    miPrintRequest->setEnabled(curSchoolId_ != -1 && !curRequestId_.isEmpty() && sbPrintRequest->isEnabled());
    miImportText->setEnabled(btnAddAnketa->isEnabled());
    miExportText->setEnabled(!curRequestId_.isEmpty());
}

void TfmTree::updateHeader() {
    QString school;
    QString faculty;
    // Climbs from the chosen node and stops at the institution; a faculty passed on the way is
    // noted. The base captions are used, so the counts added on expansion do not show up in the
    // header.
    for (QTreeWidgetItem* n = ChosenNode(); n; n = n->parent()) {
        const TreeItem* ti = item(n);
        if (!ti) continue;
        if (ti->rec.kind == nkFaculty && faculty.isEmpty()) faculty = ti->baseCaption;
        if (ti->rec.kind == nkSchool) {
            school = ti->baseCaption;
            break;
        }
    }
    if (curSchoolId_ == -1 || school.isEmpty()) lblZaklad->setText(QStringLiteral("Навчальний заклад:"));
    else lblZaklad->setText(QStringLiteral("Навчальний заклад: ") + school + (faculty.isEmpty() ? QString() : QStringLiteral(";  Ф-т: ") + faculty));
    const auto row = currentRequestRow();
    QString caption;
    if (row) {
        // This method is also called straight from the selection handler, outside run(). A failed
        // lookup therefore ends in an empty caption instead of an exception inside a Qt slot.
        try {
            const auto version = kv::requests::FindRequestVersion(kv::requests::KeyOf(*row));
            caption = kv::requests::GetRequestCaption(version ? *version : *row, false);
        } catch (const std::exception&) {
            caption.clear();
        }
    }
    lblRequest->setText(QStringLiteral("Заявка: ") + caption);
    const int selected = int(SelectedRequestRows().size());
    // Rows are counted from 0 and shown from 1: index 0 of 12 goes in as 1 and 12, and no current
    // row, -1, as 0. Three selected rows add "(3)" to the title.
    QString title = kv::core::RequestCountCaption(qryGetRequest->isOpen(), qryGetRequest->currentIndex() + 1, qryGetRequest->rowCount(),
                                                  requestFilter_ ? std::optional<QString>(requestFilter_->Description) : std::nullopt);
    if (selected > 1) title += QStringLiteral("(") + QString::number(selected) + QStringLiteral(")");
    gbRequest->setTitle(title);
}

// Once the tree or the list is hidden, the header is what still tells which institution and
// request are on show.
void TfmTree::updateHeaderVisibility() { pnlHeader->setVisible(!sbShowTree->isChecked() || !sbRequestList->isChecked()); }

void TfmTree::toggleTree(bool shown) {
    // Taken before hiding, as it is needed to restore the pane. With 250 saved and a width of 1000
    // the sizes become 250 and 750; with a width of 280 the right side still gets its minimum of
    // 50.
    if (!shown) savedTreeWidth_ = std::max(tvTree->width(), 50);
    tvTree->setVisible(shown);
    if (shown) {
        const int total = splitMain_->width();
        splitMain_->setSizes({savedTreeWidth_, std::max(total - savedTreeWidth_, 50)});
    }
    updateHeaderVisibility();
}

void TfmTree::toggleRequestList(bool shown) {
    // The height is kept only if the group was really on screen; the test for a positive value
    // below covers the case where none was saved.
    if (!shown && gbRequest->isVisible()) savedRequestHeight_ = gbRequest->height();
    gbRequest->setVisible(shown);
    if (shown && savedRequestHeight_ > 0) {
        const int total = splitRight_->height();
        splitRight_->setSizes({savedRequestHeight_, std::max(total - savedRequestHeight_, 50)});
    }
    updateHeaderVisibility();
}

void TfmTree::ShowLowerPane(bool shown) {
    // Callers may come with the button in the other position. The button is then switched, its
    // signal calls this method again, and the work is done once in that inner call.
    if (sbAnketa->isChecked() != shown) {
        sbAnketa->setChecked(shown);  // comes back here through the toggle
        return;
    }
    pgcAnketa->setVisible(shown);
    if (shown) {
        const int total = std::max(splitRight_->height(), 200);
        splitRight_->setSizes({total / 2, total - total / 2});
        // While the pane was hidden the questionnaires were not read, so the current row is worked
        // through again.
        requestRowChanged();
    } else {
        // The history lives in this pane, so its button goes up with it. The request list is
        // brought back as well, or the right side would stand empty.
        if (sbShowHistory->isChecked()) sbShowHistory->setChecked(false);
        if (!sbRequestList->isChecked()) sbRequestList->setChecked(true);
    }
}

void TfmTree::ShowHistory(bool down) {
    WaitCursor wait;
    // Checking the button opens the pane at once through ShowLowerPane, which also reads the
    // current request. The history query is therefore in its final state when it is tested below.
    if (down && !pgcAnketa->isVisibleTo(this)) sbAnketa->setChecked(true);
    pgcAnketa->setCurrentIndex(down && sbShowHistory->isEnabled() ? 1 : 0);
    if (down && qryHistory->isOpen()) blockChanged();
}

void TfmTree::SortRequestsBy(int column) {
    // Columns without a sort field are ignored. A field found is kept in requestSortField_, so
    // later rebuilds hold the same order.
    const auto field = requestModel_->sortFieldOf(column);
    if (!field) return;
    requestSortField_ = *field;
    kv::core::BuildRequestSQL(QString(), curSchoolId_, *qryGetRequest, requestFilter_.get(), true, QString(), QString(),
                              requestSortField_.isEmpty() ? std::nullopt : std::optional<QString>(requestSortField_));
    reloadRequestModel();
    requestRowChanged();
}

// A quick filter: the filter dialog, re-initialised unseen, takes the choice into its box.
void TfmTree::applyQuickFilter(int index, int& applied, QComboBox* box, void (flt::TfmSearchRequest::*set)(int)) {
    // Choosing the entry already in force does nothing; the comparison is with the index applied
    // last, not with the box, which has already moved.
    if (index == applied) return;
    auto& d = filterDialog();
    // The dialog gets the present filter first and then one changed criterion, sent as index - 1:
    // the boxes' entries 0, 1 and 2 become -1, 0 and 1, where -1 belongs to "Всі заявки".
    prepareFilterDialog(d);
    (d.*set)(index - 1);
    requestFilter_ = d.GetRequestFilter();
    d.CurrentFilter = nullptr;
    applied = index;
    // Needed for calls that do not come from the box. The box is connected by activated, which Qt
    // sends for user choices only, so this does not start the filter again.
    if (box->currentIndex() != index) box->setCurrentIndex(index);
    RebuildRequestList(DodUmova(), curRequestId_);
}

void TfmTree::SetSignFilter(int index) { applyQuickFilter(index, signFilterIndex_, cbFilterSign, &flt::TfmSearchRequest::SetSignStatus); }

void TfmTree::SetSendFilter(int index) { applyQuickFilter(index, sendFilterIndex_, cbFilterSending, &flt::TfmSearchRequest::SetSending); }

// ---------------------------------------------------------------- the lower pane

void TfmTree::rebuildAnketaList() {
    // The query comes first, then the model, then the buttons and the title, since each step reads
    // what the one before it left.
    kv::core::BuildAnketaSQL(curRequestId_, QString(), *qryGetAnketa, anketaFilter_ ? &*anketaFilter_ : nullptr);
    reloadAnketaModel();
    anketaRowChanged();
}

void TfmTree::anketaRowChanged() {
    using namespace kv::requests;
    // Questionnaires can be changed only for a request of a chosen institution that is neither
    // signed nor cancelled. The empty id is tested before the status, because -1 would set each
    // flag.
    const bool editable = curSchoolId_ != -1 && !curRequestId_.isEmpty() && !bit(curStatus_, rsSigned) && !bit(curStatus_, rsCancelled);
    const bool rows = qryGetAnketa->isOpen() && !qryGetAnketa->isEmpty();
    btnAddAnketa->setEnabled(editable);
    btnEditAnketa->setEnabled(editable && rows);
    btnDelAnketa->setEnabled(editable && rows);
    const auto row = qryGetAnketa->current();
    // Reading a photo is worth it only when its group is shown, that is for types 11 and 12;
    // otherwise the old picture is hidden.
    if (gbPhoto->isVisibleTo(this) && row) LoadPhoto(imgPhoto, ReadAnketaPhoto(*row));
    else imgPhoto->hide();
    gbAnketa->setTitle(kv::core::AnketaCountCaption(qryGetAnketa->currentIndex() + 1, qryGetAnketa->rowCount(),
                                                    anketaFilter_ ? std::optional<QString>(anketaFilter_->Description) : std::nullopt));
}

// Fills the history page for the chosen block: the request's properties as text, the block's
// questionnaires, and whether it may still be cancelled. Without a current block the page keeps
// what it has.
void TfmTree::blockChanged() {
    const auto b = qryHistory->current();
    if (!b) return;
    const VersionKey key{curRequestId_, b->value("update_id").toInt(), kv::requests::AsDateTime(b->value("update_time"))};
    if (const auto version = kv::requests::FindRequestVersion(key)) {
        QStringList lines;
        auto& d = *dmData;
        kv::requests::GetRequestRekv(*version, lines, {&d.tblSign, &d.tblAgent, &d.tblFaculty, &d.tblSchool, true, false, false, {}});
        memRequestProps->setPlainText(lines.join('\n'));
    }
    // The questionnaire on show is noted before the query changes and looked up again after
    // opening, so stepping through the blocks follows the same one where the block contains it.
    QString anketaId;
    if (const auto r = qryHistoryAnketa->current()) anketaId = s(*r, "anketa_id");
    qryHistoryAnketa->setLines({kAnketaColumns, QStringLiteral("where request_id=:hr and update_id=:hu and update_time=:ht"),
                                QStringLiteral("order by pib collate CP1251")});
    qryHistoryAnketa->setParam(QStringLiteral("hr"), key.requestId);
    qryHistoryAnketa->setParam(QStringLiteral("hu"), key.updateId);
    qryHistoryAnketa->setParam(QStringLiteral("ht"), key.updateTime);
    qryHistoryAnketa->open();
    if (!anketaId.isEmpty()) qryHistoryAnketa->locate(QStringLiteral("anketa_id"), anketaId);
    setAnketaColumns();  // the operation column reads the block's own operation
    updatingGrid_ = true;
    hAnketaModel_->reload();
    if (qryHistoryAnketa->currentIndex() >= 0)
        rxdbgHistoryAnketa->setCurrentIndex(hAnketaModel_->index(qryHistoryAnketa->currentIndex(), 0));
    updatingGrid_ = false;
    // Only the block in force of an unsigned request can be taken back. Number and time must both
    // match; for instance a row with the current number but another time does not qualify.
    const bool last = !bit(curStatus_, kv::requests::rsSigned) && key.updateId == curUpdateId_ && key.updateTime == curUpdateTime_;
    btnCancelBlock->setEnabled(last);
    btnCancelAOper->setEnabled(last && !qryHistoryAnketa->isEmpty());
    historyAnketaChanged();
}

void TfmTree::historyAnketaChanged() {
    const auto row = qryHistoryAnketa->current();
    // The photo is read only while its group is shown, as in the questionnaire list.
    if (gbHistoryPhoto->isVisibleTo(this) && row) kv::requests::LoadPhoto(imgHistoryPhoto, kv::requests::ReadAnketaPhoto(*row));
    else imgHistoryPhoto->hide();
    gbHistoryAnketa->setTitle(kv::core::AnketaCountCaption(qryHistoryAnketa->currentIndex() + 1, qryHistoryAnketa->rowCount()));
}

// ---------------------------------------------------------------- refresh entry points

void TfmTree::UpdateRequestStatus(int schoolId, const QString& requestId) {
    // A call during or after closing is dropped, as the filters are gone by then. Next come the
    // addressees: -1 means whatever institution is shown and an empty id whatever request. With
    // institution 5 on show, a call for 7 is ignored and one for 5 or -1 goes on.
    if (closing_) return;
    if (schoolId != curSchoolId_ && schoolId != -1) return;
    if (!requestId.isEmpty() && requestId != curRequestId_) return;
    RebuildRequestList(DodUmova(), curRequestId_);
}

void TfmTree::RefreshRequestCount(int schoolId, const kv::db::ListQuery* query) {
    // A call that passes this window's own query is ignored: a command such as PasteAnketasCmd has
    // already renewed the list before it tells the others.
    if (closing_ || query == qryGetRequest.get()) return;
    if (schoolId != curSchoolId_ && schoolId != -1) return;
    RebuildRequestList(DodUmova(), curRequestId_);
}

void TfmTree::RefreshRequestCont(const QString& requestId, const kv::db::ListQuery* query) {
    if (closing_ || requestId.isEmpty() || requestId != curRequestId_) return;
    // The list is read again only when it is visible and is not itself the source of the change;
    // requestRowChanged covers the hidden case later.
    if (pgcAnketa->isVisibleTo(this) && query != qryGetAnketa.get()) {
        kv::core::BuildAnketaSQL(curRequestId_, QString(), *qryGetAnketa, anketaFilter_ ? &*anketaFilter_ : nullptr);
        reloadAnketaModel();
        anketaRowChanged();
    }
    if (qryHistory->isOpen()) {
        const auto b = qryHistory->current();
        // New contents can concern only the block in force, so an older block on show is left
        // alone.
        if (b && b->value("update_id").toInt() == curUpdateId_ && kv::requests::AsDateTime(b->value("update_time")) == curUpdateTime_)
            blockChanged();
    }
}

void TfmTree::UpdateRequestRekv(int schoolId, const QString& requestId, const kv::db::ListQuery* query) {
    if (closing_ || schoolId != curSchoolId_) return;
    // If the change came from this window's list, the rebuild goes to the request that was
    // changed; otherwise it stays where the user is.
    RebuildRequestList(DodUmova(), query == qryGetRequest.get() ? requestId : curRequestId_);
}

// ---------------------------------------------------------------- commands

void TfmTree::OpenRequestCmd() {
    // A double click and the Enter key come here without looking at the menu, so its state is
    // tested again; it is off while several rows are selected.
    if (!mnuOpenRequest->isEnabled()) return;
    if (const auto row = currentRequestRow())
        kv::requests::OpenRequest(s(*row, "Request_id"), row->value("Update_id").toInt(), kv::requests::AsDateTime(row->value("Update_time")));
}

void TfmTree::AddRequestCmd() {
    if (curSchoolId_ == -1) return;
    // The first 12 characters of the faculty id are offered to the edit dialog as a preset, which
    // is taken back after the call so that it does not reach a later one.
    if (kv::requests::fmEditRequest) kv::requests::fmEditRequest->PresetFacultyId = curFacultyId_.left(12);
    const QString id = kv::requests::AddRequest(curSchoolId_, qryGetRequest.get(), requestFilter_.get(), !pgcAnketa->isVisibleTo(this),
                                                DodUmova(),
                                                requestSortField_.isEmpty() ? std::nullopt : std::optional<QString>(requestSortField_));
    if (kv::requests::fmEditRequest) kv::requests::fmEditRequest->PresetFacultyId.clear();
    // An empty id means that no request was added. The window may also have been closed while the
    // dialog was open, and then nothing here may be touched.
    if (id.isEmpty() || closing_) return;
    kv::core::ShowAnketaCount(*qryGetRequest, labelAnketaCount);
    reloadRequestModel();
    requestRowChanged();
}

void TfmTree::SignCmd() {
    const QList<int> rows = SelectedRequestRows();
    if (rows.size() > 1) {
        kv::crypto::records::SignRequests(*qryGetRequest, rows, false);
        // The list is rebuilt on the same request because the batch may have changed many rows;
        // the flag covers a window closed while the signing ran.
        if (!closing_) RebuildRequestList(DodUmova(), curRequestId_);
    } else if (const auto row = currentRequestRow()) {
        kv::crypto::records::SignRequest(s(*row, "Request_id"), row->value("Update_id").toInt(), false,
                                         kv::requests::AsDateTime(row->value("Update_time")));
    }
}

void TfmTree::UnsignCmd() {
    if (!mnuUnsignRequest->isEnabled()) return;
    const QList<int> rows = SelectedRequestRows();
    if (rows.size() > 1) {
        kv::requests::PrepareSelectedRequestsChange(*qryGetRequest, rows);
        // A batch can change statuses all over the list, so it is read anew through the chosen
        // node.
        rebuildOnChosenNode();
    } else if (const auto row = currentRequestRow()) {
        kv::requests::PrepareRequestChange(kv::requests::KeyOf(*row));
    }
}

void TfmTree::IncludeToUpdateCmd() {
    const QList<int> rows = SelectedRequestRows();
    // One selected row already goes through the batch call; only an empty selection falls back to
    // the current row.
    if (!rows.isEmpty()) {
        kv::requests::AddAnketasToLastBlock(*qryGetRequest, rows);
        kv::core::ShowAnketaCount(*qryGetRequest, labelAnketaCount);
        requestModel_->rebuilt();
        requestRowChanged();
    } else if (const auto row = currentRequestRow()) {
        kv::requests::CopyAnketasToBlock(s(*row, "Request_id"), row->value("Update_id").toInt(), false,
                                         kv::requests::AsDateTime(row->value("Update_time")));
    }
}

// Runs f over the selected rows under a progress window. The row numbers are taken once at the
// start, so f must not reorder the list. The query's current row is moved to each row in turn and
// put back at the end.
void TfmTree::forEachSelected(const QString& caption, const QString& action, const std::function<void(const QSqlRecord&)>& f) {
    const QList<int> rows = SelectedRequestRows();
    kv::core::TfrmSplash splash(this);
    splash.setWindowTitle(caption);
    splash.SetCancelShown(false);
    if (splash.labelAction) splash.labelAction->setText(action);
    if (splash.labelAnketa) splash.labelAnketa->hide();
    if (splash.progresAnketa) splash.progresAnketa->hide();
    splash.progresRequest->setRange(0, int(rows.size()));
    splash.progresRequest->setValue(0);
    splash.show();
    const int remembered = qryGetRequest->currentIndex();
    {
        // The controls and the grid are off for this block, because processEvents below lets the
        // user's clicks through and a new selection would move the current row in the middle of
        // the run.
        kv::db::ControlsDisabled off(*qryGetRequest);
        rxdbgRequest->setEnabled(false);
        for (int r : rows) {
            // Checked for each row, in case the list has become shorter meanwhile. The progress
            // still moves on, so the bar reaches its end.
            if (r >= 0 && r < qryGetRequest->rowCount()) {
                qryGetRequest->setCurrentIndex(r);
                f(qryGetRequest->row(r));
            }
            splash.progresRequest->setValue(splash.progresRequest->value() + 1);
            QApplication::processEvents();
        }
        rxdbgRequest->setEnabled(true);
    }
    if (remembered >= 0 && remembered < qryGetRequest->rowCount()) qryGetRequest->setCurrentIndex(remembered);
    splash.close();
}

void TfmTree::resignRow(const QSqlRecord& row) {
    // A refusal here leaves the signature untouched. The wait cursor starts only afterwards, so it
    // does not cover the choice.
    if (!ChooseResigner()) return;
    WaitCursor wait;
    ResignVersion(kv::requests::KeyOf(row), s(row, "Sign_id"));
}

void TfmTree::ResignCmd() {
    if (!mnuResignRequest->isEnabled()) return;
    const QList<int> rows = SelectedRequestRows();
    if (rows.size() <= 1) {
        if (const auto row = currentRequestRow()) resignRow(*row);
        return;
    }
    // Settled once for the whole batch. The callback then calls ResignVersion directly, since
    // resignRow would go through ChooseResigner for each row.
    if (!ChooseResigner()) return;
    forEachSelected(kv::crypto::records::kSignProgressCaption, QString(), [](const QSqlRecord& row) {
        // The status is read afresh, as the list row may be out of date. A missing request gives
        // -1, whose bits are all set, so it is ruled out before the flags are tested.
        const RequestStatus st = kv::requests::GetRequestStatus(s(row, "Request_id"));
        if (st >= 0 && bit(st, kv::requests::rsSigned) && !bit(st, kv::requests::rsCancelled))
            ResignVersion(kv::requests::KeyOf(row), s(row, "Sign_id"));
    });
}

void TfmTree::CheckSignCmd() {
    if (!mnuCheckSign->isEnabled()) return;
    const QList<int> rows = SelectedRequestRows();
    if (rows.size() <= 1) {
        const auto row = currentRequestRow();
        if (!row) return;
        // Without the version or the record of its signature there is nothing to check, and the
        // command ends with the usual message.
        if (!kv::requests::FindRequestVersion(kv::requests::KeyOf(*row)) ||
            !dmData->tblSign.locate({QStringLiteral("SIGN_ID")}, {row->value("Sign_id")})) {
            kv::sys::showInfo(this, kMsgCheckDone);
            return;
        }
        if (!bit(kv::requests::GetRequestStatus(s(*row, "Request_id")), kv::requests::rsSigned)) return;
        bool ok;
        {
            // The inner block ends the wait cursor before the question below is shown.
            WaitCursor wait;
            ok = CheckVersionSign(*row, false);
        }
        if (!ok && kv::sys::askYesNo(this, BadSignQuestion(*row), kv::sys::MsgKind::Error)) resignRow(*row);
        kv::sys::showInfo(this, kMsgCheckDone);
        return;
    }
    QMessageBox::StandardButton answer = QMessageBox::No;
    forEachSelected(QStringLiteral("Перевіряється підписи заявок"), QString(), [this, &answer](const QSqlRecord& row) {
        const RequestStatus st = kv::requests::GetRequestStatus(s(row, "Request_id"));
        // Missing, unsigned and cancelled requests are passed over, because with several rows
        // selected the menu offers the check without looking at their status.
        if (st < 0 || !bit(st, kv::requests::rsSigned) || bit(st, kv::requests::rsCancelled)) return;
        const bool ok = CheckVersionSign(row, true);
        if (!ok && answer != QMessageBox::YesToAll) answer = AskBadSign(this, BadSignQuestion(row));
        if (answer == QMessageBox::Yes || answer == QMessageBox::YesToAll) resignRow(row);
    });
    kv::sys::showInfo(this, kMsgCheckDone);
}

void TfmTree::PrivilegeFixCmd() {
    if (!mniUpdatePrivileg->isEnabled()) return;
    if (!kv::sys::askYesNo(this, QStringLiteral("Провести автоматичне встановлення пільг?"))) return;
    const QList<int> rows = SelectedRequestRows();
    if (rows.size() > 1) {
        forEachSelected(QStringLiteral("Правка анкет"), QStringLiteral("Виправлення пільгових анкет"), [](const QSqlRecord& row) {
            const int okr = row.value("Okr").toInt();
            // With several rows selected the menu does not test them, so each is tested here:
            // signed ones, other types than 11 and 12, and those without "Forma" are skipped. A
            // single row has passed the test in SetRequestMenu.
            if (!row.isNull("Sign_id") && !s(row, "Sign_id").isEmpty()) return;
            if ((okr != 11 && okr != 12) || row.isNull("Forma")) return;
            FixPrivileges(kv::requests::KeyOf(row), row.value("Forma"));
        });
    } else if (const auto row = currentRequestRow()) {
        FixPrivileges(kv::requests::KeyOf(*row), row->value("Forma"));
    }
    rxdbgRequest->clearSelection();
}

void TfmTree::SearchCmd() {
    flt::TreeSearchContext ctx;
    ctx.requestListHasRows = qryGetRequest->isOpen() && !qryGetRequest->isEmpty();
    // The key is left at its default when the list has no current row; requestListHasRows tells
    // the search whether there is a list to work with.
    if (const auto row = currentRequestRow()) ctx.currentRequest = kv::requests::KeyOf(*row);
    ctx.currentSchoolId = curSchoolId_;
    flt::TreeSearchCommand(*querySearch, ctx, this);
}

void TfmTree::PrintCmd() {
    if (curRequestId_.isEmpty()) return;
    // The type is asked from the database by the request's id, so the choice of the print form
    // does not depend on the list's current row.
    const QVariant okr = dmData->dbKVELOR.scalar(QStringLiteral("SELECT Okr FROM Request WHERE Request_ID=:Request_ID"),
                                                 {{QStringLiteral("Request_ID"), curRequestId_}});
    auto& h = kv::requests::requestWindowHooks();
    const int type = okr.toInt();
    // Types 11 and 12 go to the certificate hook and the others to the diploma hook. The button is
    // enabled when either is set, so the one picked may still be empty and is tested before the
    // call.
    auto& print = type == 11 || type == 12 ? h.printCertRequest : h.printDiplRequest;
    if (print) print(curRequestId_, true);
}

// Follows a command that was given the questionnaire query and has changed it, so the model is
// only reloaded, not rebuilt. The request grid is put back on its row with the handlers held back,
// which avoids another pass through requestRowChanged.
void TfmTree::afterAnketaCommand() {
    if (closing_) return;
    reloadAnketaModel();
    anketaRowChanged();
    kv::core::ShowAnketaCount(*qryGetRequest, labelAnketaCount);
    requestModel_->rebuilt();
    if (qryGetRequest->currentIndex() >= 0) {
        updatingGrid_ = true;
        rxdbgRequest->setCurrentIndex(requestModel_->index(qryGetRequest->currentIndex(), 0));
        updatingGrid_ = false;
    }
}

void TfmTree::AddAnketaCmd() {
    if (!btnAddAnketa->isEnabled()) return;
    run([this] {
        // Works on the block in force; the query and the filter go along so that the list can be
        // renewed by the command itself.
        kv::requests::AddAnketa(currentBlock(), qryGetAnketa.get(), anketaFilter_ ? &*anketaFilter_ : nullptr);
        afterAnketaCommand();
    });
}

void TfmTree::ZminAnketaCmd() {
    const auto row = qryGetAnketa->current();
    if (!row || !btnEditAnketa->isEnabled()) return;
    // The record is captured by value. The command gets the same query and may rebuild it, and the
    // row has to outlive that.
    run([this, row] {
        kv::requests::ZminAnketa(s(*row, "Anketa_id"), currentBlock(), *row, kv::requests::ReadAnketaPhoto(*row), true,
                                 qryGetAnketa.get(), anketaFilter_ ? &*anketaFilter_ : nullptr);
        afterAnketaCommand();
    });
}

void TfmTree::DelAnketaCmd() {
    const auto row = qryGetAnketa->current();
    // The test of the button stands for the editing rules of anketaRowChanged, so a call from
    // elsewhere cannot go past them.
    if (!row || !btnDelAnketa->isEnabled()) return;
    run([this, row] {
        kv::requests::DeleteAnketa(s(*row, "Anketa_id"), currentBlock(), *row, kv::requests::ReadAnketaPhoto(*row),
                                   qryGetAnketa.get(), anketaFilter_ ? &*anketaFilter_ : nullptr);
        afterAnketaCommand();
    });
}

void TfmTree::ImportTextCmd() {
    if (curRequestId_.isEmpty() || !btnAddAnketa->isEnabled()) return;
    if (kv::requests::texts::ImportAnketsText(curRequestId_, this)) {
        // The import is not given the questionnaire query, unlike adding or changing, so the list
        // is rebuilt here before the common steps.
        rebuildAnketaList();
        afterAnketaCommand();
    }
}

void TfmTree::ExportTextCmd() {
    if (!curRequestId_.isEmpty()) kv::requests::texts::ExportAnketsText(curRequestId_, this, qryGetAnketa.get());
}

void TfmTree::CopyAnketasCmd() {
    if (!qryGetAnketa->isOpen() || qryGetAnketa->isEmpty()) return;
    QList<int> rows;
    for (const QModelIndex& i : rxdbgAnketa->selectionModel()->selectedRows()) rows << i.row();
    // With nothing selected the current row is copied. The position is noted and restored, because
    // copying is handed the query itself and may move through its rows.
    if (rows.isEmpty() && qryGetAnketa->currentIndex() >= 0) rows << qryGetAnketa->currentIndex();
    const int at = qryGetAnketa->currentIndex();
    kv::requests::CopyAnketas(*qryGetAnketa, rows);
    if (at >= 0) qryGetAnketa->setCurrentIndex(at);
}

void TfmTree::PasteAnketasCmd() {
    if (!btnAddAnketa->isEnabled() || kv::core::AnketaBuffer.empty()) return;
    kv::requests::PasteAnketas(currentBlock(), curRequestOkr_.toInt(), qryGetAnketa->current());
    // The window can be closed while the paste is asking the user something; its lists must not be
    // touched then.
    if (closing_) return;
    rebuildAnketaList();
    afterAnketaCommand();
    // This window is up to date already, so the others are told last, with its own query named as
    // the source.
    kv::requests::RefreshAllRequestCount(curSchoolId_, qryGetRequest.get());
}

bool TfmTree::AcceptsDrag(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(kv::requests::kAnketaGridMime) || !btnAddAnketa->isEnabled()) return false;
    // The drag carries the id of the request it started from, and the first 12 characters are
    // read. Dragging within one request is refused, since the id then equals curRequestId_; so is
    // an empty one.
    const QString from = QString::fromUtf8(mime->data(kv::requests::kAnketaGridMime)).left(12);
    return !from.isEmpty() && from != curRequestId_;
}

// ---------------------------------------------------------------- events

void TfmTree::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Inside an MDI area the frame has to be closed; closing just this widget would leave an
        // empty frame behind.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
        else close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfmTree::closeEvent(QCloseEvent* event) {
    // Raised before anything is released, so that a refresh arriving from here on returns at once
    // and does not use the filters dropped below.
    closing_ = true;
    requestFilter_.reset();
    anketaFilter_.reset();
    if (fmTree == this) fmTree = nullptr;
    QWidget::closeEvent(event);
}

// Returning true keeps an event from the watched widget. The cases that break fall through to the
// base class, so clicks still select rows as usual.
bool TfmTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rxdbgRequest && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // Enter opens the request in place of the grid's own handling, for both the main and the
        // keypad key.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            run([this] { OpenRequestCmd(); });
            return true;
        }
    } else if (watched == rxdbgAnketa->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // A left press on a list with rows only arms the drag. The event goes on to the grid,
            // so a plain click keeps working.
            dragArmed_ = me->button() == Qt::LeftButton && qryGetAnketa->isOpen() && !qryGetAnketa->isEmpty();
            dragStart_ = me->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            // The drag starts at a distance of 5, counted as horizontal plus vertical: a move by 3
            // and 2 starts it, one by 3 and 1 does not.
            if (dragArmed_ && (me->buttons() & Qt::LeftButton) && (me->position().toPoint() - dragStart_).manhattanLength() >= 5) {
                // Disarmed first, because exec runs an event loop of its own and further mouse
                // moves must not start a second drag.
                dragArmed_ = false;
                auto* drag = new QDrag(this);
                auto* mime = new QMimeData;
                mime->setData(kv::requests::kAnketaGridMime, curRequestId_.toUtf8());
                drag->setMimeData(mime);
                drag->exec(Qt::CopyAction);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: dragArmed_ = false; break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter events share this cast because QDragEnterEvent derives from QDragMoveEvent. A
            // refused drag is consumed too, so the table does not judge it by its own rules.
            auto* de = static_cast<QDragMoveEvent*>(event);
            if (AcceptsDrag(de->mimeData())) de->acceptProposedAction();
            else de->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(event);
            if (!AcceptsDrag(de->mimeData())) return true;
            de->acceptProposedAction();
            // The drop itself changes nothing; it opens a small menu, in which pasting is offered
            // only when the questionnaire buffer holds something.
            popPaste->setEnabled(!kv::core::AnketaBuffer.empty());
            pmDrag->popup(rxdbgAnketa->viewport()->mapToGlobal(de->position().toPoint()));
            return true;
        }
        default: break;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && (watched == imgPhoto || watched == imgHistoryPhoto)) {
        auto* img = static_cast<QLabel*>(watched);
        // A label that is hidden or has no picture opens no window.
        if (img->isVisible() && !img->pixmap().isNull()) kv::requests::ShowPhoto(img->pixmap().toImage());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv::hierarchy
