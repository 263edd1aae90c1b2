/*
 * Shows the dialogs for acts that return documents: a list of acts by institution, the documents
 * of one act, an editor for a single document, and a small chooser of the act type. ShowActRequest
 * creates the TdmActs data module and publishes it through dmActs. ShowActReturns and
 * ShowActAnketaEdit dereference that pointer, so they may run only while the act list is open.
 * User actions call the data module, which reports back through OnActsChanged and
 * OnReturnsChanged; the windows then refill their grid and recompute caption and enabled actions
 * in DataChange and OwnRules.
 */
#include "acts/frmActs.h"

#include "acts/actprint.h"
#include "acts/actsui.h"
#include "acts/dmActs.h"
#include "acts/frmActDataPath.h"
#include "core/dmudata.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::acts {

namespace {

// The row and columns must already exist, because a QTableWidget holds only items inside its
// current size. The table takes ownership of each new item and deletes the one it replaces, so
// refilling a row needs no cleanup.
void setRow(QTableWidget* g, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) g->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Stops exceptions at the slot boundary, since Qt does not support them passing through its event
// loop. Anything derived from std::exception becomes a message box, with its text read as UTF-8. f
// runs before guard returns, so callers can capture locals by reference.
void guard(QWidget* parent, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        kv::sys::showError(parent, QString::fromUtf8(e.what()));
    }
}

} // namespace

// ---- browse base

TfrmBaseBrowse::TfrmBaseBrowse(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Перегляд даних"));
    setMinimumWidth(575);
    // The base builds this box but gives the dialog itself no layout. Each derived constructor has
    // to place gpbBase, in a splitter for the act list and straight in the outer layout for the
    // documents.
    gpbBase = new QGroupBox(this);
    gpbBase->setObjectName(QStringLiteral("gpbBase"));
    gpbBase->setMinimumSize(350, 260);
    // The style selects by object name, so the name set above and the selector have to change
    // together or the title loses its bold font.
    gpbBase->setStyleSheet(QStringLiteral("QGroupBox#gpbBase { font-weight: bold; }"));
    auto* v = new QVBoxLayout(gpbBase);
    pnlSignSendFilter = new QWidget(gpbBase);
    auto* top = new QHBoxLayout(pnlSignSendFilter);
    top->setContentsMargins(0, 0, 0, 0);
    lblSending = new QLabel(QStringLiteral("Відображати акти:"), pnlSignSendFilter);
    top->addWidget(lblSending);
    v->addWidget(pnlSignSendFilter);
    dbgBrowse = ActGrid(gpbBase, {});
    dbgBrowse->setObjectName(QStringLiteral("dbgBrowse"));
    dbgBrowse->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(dbgBrowse);
    pnlAnketaButtons = new QWidget(gpbBase);
    auto* bottom = new QHBoxLayout(pnlAnketaButtons);
    bottom->setContentsMargins(0, 0, 0, 0);
    // A leading stretch pushes the buttons that addSpeedButton appends later to the right.
    bottom->addStretch();
    v->addWidget(pnlAnketaButtons);

    acOpen = ActAction(this, QStringLiteral("Відкрити"), Qt::Key_F4);
    acAdd = ActAction(this, QStringLiteral("Додати"), QKeySequence(Qt::SHIFT | Qt::Key_F4));
    acDelete = ActAction(this, QStringLiteral("Видалити"), Qt::Key_Delete);
    acPrint = ActAction(this, QStringLiteral("Друкувати"), QKeySequence(Qt::CTRL | Qt::Key_P));
    // These stay off until DataChange has seen a record count. The counting methods are
    // implemented by the derived windows, so the base constructor can't ask for it yet.
    acOpen->setEnabled(false);
    acDelete->setEnabled(false);
    btnOperationOpen = addSpeedButton(acOpen);
    btnOperationAdd = addSpeedButton(acAdd);
    btnOperationDel = addSpeedButton(acDelete);
    pmnForGrid = new QMenu(this);
    pmnForGrid->addActions({acOpen, acAdd, acDelete});
    // A scroll area reports the menu position in viewport coordinates, so the mapping goes through
    // the viewport and not the grid, whose header would shift the menu.
    connect(dbgBrowse, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmnForGrid->popup(dbgBrowse->viewport()->mapToGlobal(p)); });
    // Double click goes through acOpen, so it runs the handler that the derived window connects
    // and follows the same enabled state as the button and the menu.
    connect(dbgBrowse, &QTableWidget::cellDoubleClicked, this, [this] {
        if (acOpen->isEnabled()) acOpen->trigger();
    });
}

// Appends a button to the bottom panel, so the order of calls is the order on screen. The button
// takes its text and enabled state from the action, which is why the rules below switch only
// actions. The cast holds because the constructor gives pnlAnketaButtons a QHBoxLayout.
QToolButton* TfrmBaseBrowse::addSpeedButton(QAction* a) {
    auto* b = new QToolButton(pnlAnketaButtons);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    static_cast<QHBoxLayout*>(pnlAnketaButtons->layout())->addWidget(b);
    return b;
}

// Recomputes caption and actions as the window appears. This is how a CaptionPrefix assigned after
// the constructor, as ShowActRequest does, reaches the title.
void TfrmBaseBrowse::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    DataChange();
}

// Builds the title from the prefix and position: with row index 1 of 5 records it ends in "Запис 2
// з 5". OwnRules has to come last, because the derived windows tighten the general rule that open
// and delete need at least one record.
void TfrmBaseBrowse::DataChange() {
    const int count = RecordCount();
    gpbBase->setTitle(CaptionPrefix + QStringLiteral(" Запис %1 з %2").arg(RecordNumber()).arg(count) + QLatin1Char(' '));
    acDelete->setEnabled(count > 0);
    acOpen->setEnabled(count > 0);
    OwnRules();
}

// ---- the act list

TfrmActRequest::TfrmActRequest(TdmActs& dm, QWidget* parent) : TfrmBaseBrowse(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmActRequest"));
    setWindowTitle(QStringLiteral("Перегляд актів для повернення документів"));
    resize(762, 429);
    auto* outer = new QVBoxLayout(this);
    menuBar = new QMenuBar(this);
    // Handing the menu bar to the layout keeps it above the margins and the toolbar.
    outer->setMenuBar(menuBar);
    tlbActs = new QToolBar(this);
    outer->addWidget(tlbActs);
    auto* split = new QSplitter(this);
    outer->addWidget(split, 1);
    gbSchool = new QGroupBox(QStringLiteral("Перелік НЗ "), split);
    auto* sv = new QVBoxLayout(gbSchool);
    dbgSchool = ActGrid(gbSchool, {QString()});
    dbgSchool->setObjectName(QStringLiteral("dbgSchool"));
    sv->addWidget(dbgSchool);
    split->addWidget(gbSchool);
    // Moves the base box into the splitter as its second pane. The stretch factor below addresses
    // pane 1, so the institutions must be added first for the acts to get the extra width.
    gpbBase->setParent(split);
    split->addWidget(gpbBase);
    split->setStretchFactor(1, 1);

    cbFilterSending = new QComboBox(pnlSignSendFilter);
    cbFilterSending->setObjectName(QStringLiteral("cbFilterSending"));
    // The item index is the filter value: it goes straight to SetFilter and is compared with
    // kFilterSent, so the order must match the filter constants.
    cbFilterSending->addItems({QStringLiteral("Всі акти"), QStringLiteral("Невідіслані"), QStringLiteral("Відіслані")});
    static_cast<QHBoxLayout*>(pnlSignSendFilter->layout())->addWidget(cbFilterSending);
    static_cast<QHBoxLayout*>(pnlSignSendFilter->layout())->addStretch();
    // The base created the grid without headers, so each derived window sets its own columns, and
    // its fill method must supply cells in the same order.
    dbgBrowse->setColumnCount(3);
    dbgBrowse->setHorizontalHeaderLabels({QStringLiteral("Документів"), QStringLiteral("Створено"), QStringLiteral("Тип акту")});

    acEdit = ActAction(this, QStringLiteral("Редагувати"));
    acEdit->setEnabled(false);
    acPreparePack = ActAction(this, QStringLiteral("Формувати пакет"));
    btnOperationEdit = addSpeedButton(acEdit);
    acPrint->setEnabled(false);
    bbtnPrint = new QToolButton(tlbActs);
    bbtnPrint->setDefaultAction(acPrint);
    bbtnPrint->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tlbActs->addWidget(bbtnPrint);
    bbtnCreatePack = new QToolButton(tlbActs);
    bbtnCreatePack->setDefaultAction(acPreparePack);
    bbtnCreatePack->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tlbActs->addWidget(bbtnCreatePack);
    mnuRetOrders = menuBar->addMenu(QStringLiteral("Акти"));
    mnuRetOrders->addActions({acOpen, acAdd, acDelete, acEdit});
    mnuRetOrders->addSeparator();
    mnuRetOrders->addAction(acPrint);
    mnuRetOrders->addSeparator();
    mnuRetOrders->addAction(acPreparePack);
    pmnForGrid->addAction(acEdit);
    pmnForGrid->addSeparator();
    pmnForGrid->addAction(acPrint);
    pmnForGrid->addSeparator();
    pmnForGrid->addAction(acPreparePack);

    // Grid rows run parallel to dm_.Schools(): the row number is later passed to SetCurrentSchool
    // as the index, so this grid must not be sorted or filtered separately. Filling happens before
    // the signal is connected, so the initial selection is not sent back to the data module.
    filling_ = true;
    dbgSchool->setRowCount(int(dm_.Schools().size()));
    for (size_t i = 0; i < dm_.Schools().size(); ++i) setRow(dbgSchool, int(i), {dm_.Schools()[i].name});
    if (dm_.CurrentSchool() >= 0) dbgSchool->setCurrentCell(dm_.CurrentSchool(), 0);
    filling_ = false;
    connect(dbgSchool, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_) dm_.SetCurrentSchool(row);
    });
    // Row -1, which Qt reports when no cell is current, is ignored here, as are changes made while
    // FillActs rebuilds the grid.
    connect(dbgBrowse, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_ && row >= 0) dm_.SetCurrentAct(row);
    });
    connect(cbFilterSending, &QComboBox::currentIndexChanged, this, [this](int i) { guard(this, [&] { dm_.SetFilter(i); }); });
    // The callback keeps a bare this, so it has to be cleared before the window is destroyed;
    // ShowActRequest does that after exec.
    dm_.OnActsChanged = [this] { FillActs(); };

    connect(acOpen, &QAction::triggered, this, [this] { guard(this, [&] { open(); }); });
    connect(acAdd, &QAction::triggered, this, [this] { guard(this, [&] { add(); }); });
    connect(acEdit, &QAction::triggered, this, [this] { guard(this, [&] { edit(); }); });
    connect(acDelete, &QAction::triggered, this, [this] { guard(this, [&] { remove(); }); });
    connect(acPrint, &QAction::triggered, this, [this] { guard(this, [&] { print(); }); });
    // The package window can move acts into and out of a package, so the list is refreshed once it
    // closes.
    connect(acPreparePack, &QAction::triggered, this, [this] {
        guard(this, [&] {
            ShowActDataPath(this);
            dm_.RefreshRetOrder();
        });
    });
    // The first fill is made directly, since the callback answers only later changes.
    FillActs();
    CentreOnScreen(this);
}

// Rebuilds the grid from the data module and restores its current row. filling_ is up meanwhile,
// because changing the row count or the current cell fires currentCellChanged, which would
// otherwise write a passing selection back through SetCurrentAct. DataChange comes after the flag
// is lowered and refreshes caption and actions.
void TfrmActRequest::FillActs() {
    filling_ = true;
    const auto& acts = dm_.Acts();
    dbgBrowse->setRowCount(int(acts.size()));
    for (size_t i = 0; i < acts.size(); ++i)
        setRow(dbgBrowse, int(i), {QString::number(acts[i].cnt), acts[i].created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                                    acts[i].actType});
    if (dm_.CurrentActRow() >= 0) dbgBrowse->setCurrentCell(dm_.CurrentActRow(), 0);
    filling_ = false;
    DataChange();
}

int TfrmActRequest::RecordCount() const { return int(dm_.Acts().size()); }
// Turns a zero-based row into a record number: row 2 shows as 3, and -1 for no current act shows
// as 0.
int TfrmActRequest::RecordNumber() const { return dm_.CurrentActRow() + 1; }

// Adds the act rules to those of the base. A new act needs an institution and is barred while the
// sent acts are shown. Editing and deleting also need dm_.Editable, and printing needs at least
// one document in the act. acOpen is left as the base set it, so an act that can't be edited can
// still be opened for viewing.
void TfrmActRequest::OwnRules() {
    const bool any = !dm_.Acts().empty();
    acAdd->setEnabled(!dm_.Schools().empty() && cbFilterSending->currentIndex() != kFilterSent);
    acEdit->setEnabled(any && dm_.Editable);
    acDelete->setEnabled(any && dm_.Editable);
    acPrint->setEnabled(any && dm_.GetReturnCount() > 0);
    acPreparePack->setEnabled(true);
}

// Relies on there being a current institution whenever there is a current act, as its name is read
// without a check. The edit right is passed along as it stands at this moment.
void TfrmActRequest::open() {
    const auto* act = dm_.CurrentAct();
    if (!act || !acOpen->isEnabled()) return;
    ShowActReturns(this, act->id, dm_.CurrentSchoolRow()->name, dm_.Editable);
}

// The act is created as soon as a type is chosen, with CreateAct filling in id. Answering no to
// the question therefore leaves the new act in place and only skips opening it. The documents
// window is opened as editable without consulting dm_.Editable.
void TfrmActRequest::add() {
    if (!acAdd->isEnabled()) return;
    const int type = ChooseActType(this, kNoActType);
    if (type == kNoActType) return;
    QString id;
    dm_.CreateAct(type, id);
    if (kv::sys::askYesNo(this, QStringLiteral("Відкрити заявку?"))) ShowActReturns(this, id, dm_.CurrentSchoolRow()->name, true);
}

// The chooser starts at the act's present type. It returns kNoActType when cancelled, and then
// nothing is written.
void TfrmActRequest::edit() {
    const auto* act = dm_.CurrentAct();
    if (!act || !acEdit->isEnabled()) return;
    const int type = ChooseActType(this, act->okr);
    if (type != kNoActType) dm_.ChangeActType(type);
}

void TfrmActRequest::remove() {
    if (!acDelete->isEnabled()) return;
    if (kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вилучити заявку?"))) dm_.DeleteAct();
}

void TfrmActRequest::print() {
    const auto* act = dm_.CurrentAct();
    if (!act || !acPrint->isEnabled()) return;
    ShowActPreReport(this, act->id, dm_.Editable);
}

// ---- the documents of an act

TfrmActReturns::TfrmActReturns(TdmActs& dm, QString actId, bool canEdit, QWidget* parent)
    : TfrmBaseBrowse(parent), ActId(std::move(actId)), CanEdit(canEdit), dm_(dm) {
    setObjectName(QStringLiteral("frmActReturns"));
    setWindowTitle(QStringLiteral("Склад акту"));
    resize(636, 372);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(gpbBase);
    dbgBrowse->setColumnCount(5);
    dbgBrowse->setHorizontalHeaderLabels({QStringLiteral("Прізвище та ініціали"), QStringLiteral("Тип документу"), QStringLiteral("Серія"),
                                          QStringLiteral("№ документа"), QStringLiteral("Причина повернення документів")});
    spbPrint = addSpeedButton(acPrint);
    auto* lay = static_cast<QHBoxLayout*>(pnlAnketaButtons->layout());
    // This second stretch, together with the leading one from the base, centres the record buttons
    // and leaves Close alone at the right edge.
    lay->addStretch();
    sbtnClose = new QPushButton(QStringLiteral("Закрити"), pnlAnketaButtons);
    // Without this, QDialog could treat Close as the default button, and Enter in the grid would
    // shut the window.
    sbtnClose->setAutoDefault(false);
    lay->addWidget(sbtnClose);
    connect(sbtnClose, &QPushButton::clicked, this, &QDialog::reject);
    pmnForGrid->addSeparator();
    pmnForGrid->addAction(acPrint);
    // Besides storing the row, this refreshes the caption at once, so the record number follows
    // the selection.
    connect(dbgBrowse, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_ && row >= 0) {
            dm_.SetCurrentReturn(row);
            DataChange();
        }
    });
    // Only the hook is set here; nothing is loaded yet. ShowActReturns opens the data, calls
    // FillReturns, and removes the hook before the window is destroyed.
    dm_.OnReturnsChanged = [this] { FillReturns(); };
    connect(acOpen, &QAction::triggered, this, [this] {
        guard(this, [&] {
            if (!acOpen->isEnabled() || !dm_.CurrentReturnRow()) return;
            // The editor reads its right to edit from dm_.Editable, not from this window, so
            // CanEdit is copied there before each opening. That matters for a newly added act,
            // which is opened with CanEdit true whatever the flag held.
            dm_.Editable = CanEdit;
            ShowActAnketaEdit(this, ActId, dm_.CurrentReturnRow()->value(QStringLiteral("Anketa_id")).toString());
        });
    });
    connect(acAdd, &QAction::triggered, this, [this] {
        guard(this, [&] {
            if (!acAdd->isEnabled()) return;
            dm_.Editable = CanEdit;
            // An empty document id asks ShowActAnketaEdit for a new row.
            ShowActAnketaEdit(this, ActId, QString());
        });
    });
    connect(acDelete, &QAction::triggered, this, [this] {
        guard(this, [&] {
            if (acDelete->isEnabled() && kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вилучити анкету?"))) dm_.DeleteReturn(ActId);
        });
    });
    connect(acPrint, &QAction::triggered, this, [this] {
        guard(this, [&] {
            if (acPrint->isEnabled()) ShowActPreReport(this, ActId, CanEdit);
        });
    });
    CentreOnScreen(this);
}

// Works like FillActs, with the cells in the order of the five headers. Here filling_ also keeps
// the row handler from running DataChange on a half-filled grid.
void TfrmActReturns::FillReturns() {
    filling_ = true;
    const auto& rows = dm_.Returns();
    dbgBrowse->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QSqlRecord& r = rows[i];
        setRow(dbgBrowse, i, {r.value(QStringLiteral("NormalPIB")).toString(), r.value(QStringLiteral("Short_name")).toString(),
                              r.value(QStringLiteral("Pers_doc_seria")).toString(), r.value(QStringLiteral("Pers_doc_num")).toString(),
                              r.value(QStringLiteral("Reason")).toString()});
    }
    if (dm_.CurrentReturn() >= 0) dbgBrowse->setCurrentCell(dm_.CurrentReturn(), 0);
    filling_ = false;
    DataChange();
}

int TfrmActReturns::RecordCount() const { return int(dm_.Returns().size()); }
int TfrmActReturns::RecordNumber() const { return dm_.CurrentReturn() + 1; }

// Replaces the base rules where the edit right counts. Opening and printing need only a row, so
// the documents of a read-only act can still be viewed and printed.
void TfrmActReturns::OwnRules() {
    const bool any = !dm_.Returns().isEmpty();
    acAdd->setEnabled(CanEdit);
    acDelete->setEnabled(any && CanEdit);
    acOpen->setEnabled(any);
    acPrint->setEnabled(any);
}

// ---- the document editor

TfrmActAnketaEdit::TfrmActAnketaEdit(TdmActs& dm, QString actId, QWidget* parent) : QDialog(parent), dm_(dm), act_(std::move(actId)) {
    setObjectName(QStringLiteral("frmActAnketaEdit"));
    setWindowTitle(QStringLiteral("Редагування даних про документ що повертається"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    resize(358, 250);
    auto* v = new QVBoxLayout(this);
    auto maroon = [](QLabel* l) {
        l->setStyleSheet(QStringLiteral("color: maroon"));
        return l;
    };
    auto* gDoc = new QGroupBox(QStringLiteral(" Документ, що повертається "), this);
    auto* fDoc = new QFormLayout(gDoc);
    dbcbDocType = new QComboBox(gDoc);
    dbcbDocType->setObjectName(QStringLiteral("dbcbDocType"));
    // The type id travels as item data. LoadRow finds the entry by that id and the activated
    // handler writes it back, so neither depends on the order of the list.
    for (const auto& [id, name] : dm_.ActTypes()) dbcbDocType->addItem(name, id);
    dbePersonSeria = new QLineEdit(gDoc);
    dbePersonSeria->setObjectName(QStringLiteral("dbePersonSeria"));
    dbePersonSeria->setMaxLength(10);
    dbePersonalDocumentNumber = new QLineEdit(gDoc);
    dbePersonalDocumentNumber->setObjectName(QStringLiteral("dbePersonalDocumentNumber"));
    dbePersonalDocumentNumber->setMaxLength(10);
    fDoc->addRow(maroon(new QLabel(QStringLiteral("Тип документа"))), dbcbDocType);
    fDoc->addRow(maroon(new QLabel(QStringLiteral("Серія"))), dbePersonSeria);
    fDoc->addRow(maroon(new QLabel(QStringLiteral("Номер"))), dbePersonalDocumentNumber);
    v->addWidget(gDoc);
    auto* gPib = new QGroupBox(QStringLiteral(" Прізвище  та ініціали "), this);
    auto* fPib = new QFormLayout(gPib);
    edFam = new QLineEdit(gPib);
    edFam->setObjectName(QStringLiteral("edFam"));
    edName = new QLineEdit(gPib);
    edName->setObjectName(QStringLiteral("edName"));
    // Four characters are just enough for two initials with their dots, as initialsChanged writes
    // them.
    edName->setMaxLength(4);
    fPib->addRow(maroon(new QLabel(QStringLiteral("Прізвище"))), edFam);
    fPib->addRow(maroon(new QLabel(QStringLiteral("Ініціали"))), edName);
    v->addWidget(gPib);
    auto* gReason = new QGroupBox(QStringLiteral(" Причина повернення "), this);
    auto* rv = new QVBoxLayout(gReason);
    dbmReason = new QPlainTextEdit(gReason);
    dbmReason->setObjectName(QStringLiteral("dbmReason"));
    dbmReason->setTabChangesFocus(true);
    rv->addWidget(dbmReason);
    v->addWidget(gReason);
    auto* buttons = new QHBoxLayout;
    bbtnAddNewAnketa = new QPushButton(QStringLiteral("Додати"), this);
    bbtnOk = new QPushButton(QStringLiteral("Добре"), this);
    bbtnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    // No button may become the automatic default, because Enter serves to move between fields here
    // and must not press one of them.
    for (auto* b : {bbtnAddNewAnketa, bbtnOk, bbtnCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    bbtnAddNewAnketa->setEnabled(false);
    bbtnOk->setEnabled(false);
    v->addLayout(buttons);

    // These five fields share eventFilter, which turns Enter into a move to the next field. The
    // type list is not among them and keeps its own key handling.
    for (QWidget* w : {static_cast<QWidget*>(edFam), static_cast<QWidget*>(edName), static_cast<QWidget*>(dbePersonSeria),
                       static_cast<QWidget*>(dbePersonalDocumentNumber), static_cast<QWidget*>(dbmReason)})
        w->installEventFilter(this);

    // Writes one edited field to the current row and re-evaluates the buttons. An empty string is
    // stored as null. Changes made while loading_ is set come from the code, not the user, and are
    // skipped. The handlers below capture this lambda by value, since the local goes away when the
    // constructor ends.
    auto changed = [this](const char* field, const QString& value) {
        if (loading_) return;
        modified_ = true;
        dm_.SetReturnValue(QString::fromLatin1(field), value.isEmpty() ? QVariant() : QVariant(value));
        EnableRule();
    };
    connect(dbePersonSeria, &QLineEdit::textEdited, this, [this, changed](const QString& t) {
        // setText moves the cursor to the end, so the position is read first and put back;
        // otherwise typing in the middle of the series would jump. setText does not emit
        // textEdited, so the handler does not call itself.
        const int pos = dbePersonSeria->cursorPosition();
        dbePersonSeria->setText(t.toUpper());
        dbePersonSeria->setCursorPosition(pos);
        changed("Pers_doc_seria", t.toUpper());
    });
    connect(dbePersonalDocumentNumber, &QLineEdit::textEdited, this, [changed](const QString& t) { changed("Pers_doc_num", t); });
    // Unlike textEdited, textChanged also fires for changes made by code, so the loading_ check is
    // what keeps LoadRow from marking the row as modified. Text is capped at 50 characters:
    // pasting 53 keeps the first 50, and loading_ is raised while the shortened text is put back
    // so that this signal is not handled again.
    connect(dbmReason, &QPlainTextEdit::textChanged, this, [this, changed] {
        if (loading_) return;
        QString t = dbmReason->toPlainText();
        if (t.size() > 50) {
            t = t.left(50);
            loading_ = true;
            dbmReason->setPlainText(t);
            dbmReason->moveCursor(QTextCursor::End);
            loading_ = false;
        }
        changed("Reason", t);
    });
    // Surname and initials are not written to the row while typing. They stay in the edits until
    // SaveReturnPib, so only modified_ records the change.
    connect(edFam, &QLineEdit::textEdited, this, [this] {
        if (loading_) return;
        modified_ = true;
        EnableRule();
    });
    connect(edName, &QLineEdit::textEdited, this, [this] { initialsChanged(); });
    // activated fires only on a choice by the user, so setting the index in LoadRow writes
    // nothing. modified_ is not touched here; EnableRule depends on ReturnRowModified to notice a
    // change of type.
    connect(dbcbDocType, &QComboBox::activated, this, [this](int i) {
        dm_.SetReturnValue(QStringLiteral("Pers_doc_type"), dbcbDocType->itemData(i));
        EnableRule();
    });
    connect(bbtnOk, &QPushButton::clicked, this, [this] { guard(this, [&] { ok(); }); });
    connect(bbtnAddNewAnketa, &QPushButton::clicked, this, [this] { guard(this, [&] { addNext(); }); });
    // reject is virtual, so this, like Escape, ends up in the override below with its question
    // about unsaved input.
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    CentreOnScreen(this);
}

// Copies the current row into the fields with loading_ up, then clears modified_, so a freshly
// loaded document counts as unchanged. A type id missing from the list gives index -1 and an empty
// selection. The buttons are not updated here, so callers must follow with EnableRule.
void TfrmActAnketaEdit::LoadRow() {
    loading_ = true;
    const int i = dbcbDocType->findData(dm_.ReturnValue(QStringLiteral("Pers_doc_type")).toInt());
    dbcbDocType->setCurrentIndex(i);
    dbePersonSeria->setText(dm_.ReturnValue(QStringLiteral("Pers_doc_seria")).toString());
    dbePersonalDocumentNumber->setText(dm_.ReturnValue(QStringLiteral("Pers_doc_num")).toString());
    dbmReason->setPlainText(dm_.ReturnValue(QStringLiteral("Reason")).toString());
    dm_.LoadReturnPib(edFam, edName);
    loading_ = false;
    modified_ = false;
}

// OK is not in the list because EnableRule already keeps it off while dm_.Editable is false.
// Cancel stays usable so the window can be closed.
void TfrmActAnketaEdit::DisableEditing() {
    for (QWidget* w : {static_cast<QWidget*>(dbcbDocType), static_cast<QWidget*>(dbePersonSeria),
                       static_cast<QWidget*>(dbePersonalDocumentNumber), static_cast<QWidget*>(edFam), static_cast<QWidget*>(edName),
                       static_cast<QWidget*>(dbmReason), static_cast<QWidget*>(bbtnAddNewAnketa)})
        w->setEnabled(false);
}

// Saving needs the edit right, a change, and text other than spaces in series, number, surname and
// initials; the reason may be empty. A series, number and surname without initials leave both
// buttons off, and so does a complete document that was opened but not changed. The test on the
// series field keeps Add off after DisableEditing.
void TfrmActAnketaEdit::EnableRule() {
    const bool filled = !dbePersonSeria->text().trimmed().isEmpty() && !dbePersonalDocumentNumber->text().trimmed().isEmpty() &&
                        !edFam->text().trimmed().isEmpty() && !edName->text().trimmed().isEmpty();
    const bool on = dm_.Editable && filled && (modified_ || dm_.ReturnRowModified());
    bbtnOk->setEnabled(on);
    bbtnAddNewAnketa->setEnabled(on && dbePersonSeria->isEnabled());
}

// Formats initials as they are typed. "і" becomes "І"; adding "п" gives two letters without a dot,
// which become "І.П.". Once a dot is present none is added, so deleting the last one leaves "І.П"
// and the user can correct the text. Three pasted letters such as "іпа" become "І.ПА." and are cut
// to "І.ПА". setText is called only on a difference, as it would move the cursor to the end.
void TfrmActAnketaEdit::initialsChanged() {
    QString t = edName->text().toUpper();
    if (t.size() > 1 && !t.contains(QLatin1Char('.'))) t = t.left(1) + QLatin1Char('.') + t.mid(1) + QLatin1Char('.');
    t = t.left(4);
    if (t != edName->text()) edName->setText(t);
    modified_ = true;
    EnableRule();
}

// If saving throws, accept is not reached: guard shows the message and the editor stays open.
void TfrmActAnketaEdit::ok() {
    dm_.SaveReturnPib(edFam, edName);
    accept();
}

void TfrmActAnketaEdit::addNext() {
    // The type is read before the row is saved and another is appended, so that the next document
    // starts with the same type as the one just entered.
    const QVariant type = dm_.ReturnValue(QStringLiteral("Pers_doc_type"));
    dm_.SaveReturnPib(edFam, edName);
    dm_.AppendReturn(act_, type.toInt());
    LoadRow();
    // Names are cleared after LoadRow whatever it put there. clear does not emit textEdited, so
    // modified_ stays false, and with the surname empty EnableRule turns both buttons off until
    // the next document is filled in.
    edFam->clear();
    edName->clear();
    EnableRule();
    dbePersonSeria->setFocus();
}

// An enabled OK button stands for complete, unsaved input, and only then is the user asked.
// Incomplete input is dropped without a question. ShowActAnketaEdit calls CancelReturn again after
// exec, so that call has to tolerate being repeated.
void TfrmActAnketaEdit::reject() {
    if (bbtnOk->isEnabled() &&
        !kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вийти без збереження результатів?"), kv::sys::MsgKind::Warning))
        return;
    dm_.CancelReturn();
    QDialog::reject();
}

bool TfrmActAnketaEdit::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter is consumed in the reason field too, so typing can't insert a line break there.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        // The number field accepts digits and dots. Backspace and Escape carry a control character
        // as text, so they need to be let through by key code; keys without text, such as the
        // arrows, skip this test.
        if (o == dbePersonalDocumentNumber && !k->text().isEmpty()) {
            const QChar c = k->text().at(0);
            const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                                 k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Escape;
            if (!allowed) return true;
        }
        // Replaces a lower-case letter with its upper-case key press and swallows the original.
        // The new event passes through this same filter, and the comparison with toUpper is what
        // ends the loop: its text is already upper case, so it goes on to the field. sendEvent
        // delivers at once, so an event on the stack is enough.
        if (o == edName && !k->text().isEmpty() && k->text().at(0).isLetter() && k->text() != k->text().toUpper()) {
            QKeyEvent upper(QEvent::KeyPress, k->key(), k->modifiers(), k->text().toUpper());
            QCoreApplication::sendEvent(edName, &upper);
            return true;
        }
    } else if (e->type() == QEvent::FocusOut && o == edFam && !edFam->text().isEmpty()) {
        // On leaving the surname only its first letter is raised: "коваль" becomes "Коваль", and
        // the rest stays as typed. The previous loading_ value is restored rather than cleared, in
        // case focus moves while a load is running. The event is not consumed, so the field still
        // handles its loss of focus.
        const QString t = edFam->text();
        const QString fixed = t.left(1).toUpper() + t.mid(1);
        if (fixed != t) {
            const bool keep = loading_;
            loading_ = true;
            edFam->setText(fixed);
            loading_ = keep;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- the act type

TfrmActType::TfrmActType(int current, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmActType"));
    setWindowTitle(QStringLiteral("Вибір типу акту"));
    resize(186, 90);
    auto* v = new QVBoxLayout(this);
    auto* g = new QGroupBox(QStringLiteral(" Тип акту повернення "), this);
    auto* gv = new QVBoxLayout(g);
    cbActType = new QComboBox(g);
    cbActType->setObjectName(QStringLiteral("cbActType"));
    // ChooseActType returns the index of this list as the act type, so the order of the items must
    // agree with the act type constants.
    cbActType->addItems({QStringLiteral("Повернення"), QStringLiteral("Рекламація")});
    gv->addWidget(cbActType);
    v->addWidget(g);
    auto* h = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    h->addWidget(btnOk);
    h->addWidget(btnCancel);
    v->addLayout(h);
    // For a new act the first item is preselected and OK is available at once. For an existing act
    // OK waits for a change: a reclamation opens at index 1 with OK off, and picking the other
    // item turns it on. The signal is connected after the index is set, so the preselection
    // doesn't count as a change.
    cbActType->setCurrentIndex(current == kActReclamation ? 1 : 0);
    btnOk->setEnabled(current == kNoActType);
    connect(cbActType, &QComboBox::currentIndexChanged, this, [this] { btnOk->setEnabled(true); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    CentreOnScreen(this);
}

// ---- entry points

void ShowActRequest(QWidget* parent) {
    // The check comes before dmActs is set, so a failure here leaves no pointer behind.
    if (!kv::core::dmData) throw KvError(QStringLiteral("База даних не відкрита"));
    TdmActs dm(kv::core::dmData->dbKVELOR);
    // The data module lives on this stack frame, and the nested windows reach it through this
    // pointer. The inner block destroys the window, which holds a reference to dm, before the
    // pointer is reset and dm goes away.
    dmActs = &dm;
    {
        TfrmActRequest window(dm, parent);
        // The list starts at "Всі акти"; moving it to the unsent acts fires the index handler, so
        // SetFilter has run before the window is shown.
        window.cbFilterSending->setCurrentIndex(kFilterUnsent);
        window.CaptionPrefix = QStringLiteral(" Перелік актів вибраного НЗ. ");
        window.exec();
        // The lambda points into window, so it is removed while the window still exists.
        dm.OnActsChanged = nullptr;
    }
    dmActs = nullptr;
}

void ShowActReturns(QWidget* parent, const QString& actId, const QString& schoolName, bool canEdit) {
    TdmActs& dm = *dmActs;
    TfrmActReturns window(dm, actId, canEdit, parent);
    // The window is constructed first so that its callback is in place when the documents are
    // opened.
    dm.OpenReturns(actId);
    window.lblSending->setText(QStringLiteral("НЗ:  ") + schoolName);
    // The type is read from the table by act id, not from the current row of the list. A null
    // result is shown as kNoActType.
    const QVariant okr = dm.Db().scalar(QStringLiteral("select Okr from RetOrder where Request_id=:r"), {{QStringLiteral("r"), actId}});
    window.CaptionPrefix = QStringLiteral(" Тип акту:  %1. ").arg(ActTypeText(okr.isNull() ? kNoActType : okr.toInt()));
    window.FillReturns();
    window.exec();
    dm.OnReturnsChanged = nullptr;
    // Documents may have been added or deleted, which changes the count shown in the act list. A
    // read-only visit can't change them, so the refresh is skipped.
    if (canEdit) dm.RefreshRetOrder();
}

void ShowActAnketaEdit(QWidget* parent, const QString& actId, const QString& anketaId) {
    TdmActs& dm = *dmActs;
    TfrmActAnketaEdit editor(dm, actId, parent);
    if (!anketaId.isEmpty()) {
        // Nothing is shown if the document can't be found; the function leaves before the editor
        // is loaded or run.
        if (!dm.EditReturn(actId, anketaId)) {
            kv::sys::showError(parent, QStringLiteral("Анкету не знайдено!"));
            return;
        }
        editor.LoadRow();
        // dm.Editable must already hold the caller's right, as the act contents window sets it
        // before calling.
        if (!dm.Editable) editor.DisableEditing();
    } else {
        // A new document starts with type id 1; the user can pick another in the editor.
        dm.AppendReturn(actId, 1);
        editor.LoadRow();
    }
    // Runs after LoadRow and DisableEditing because it reads both the field texts and the enabled
    // state of the series field.
    editor.EnableRule();
    editor.exec();
    // Runs however the editor was closed, so no unfinished row is left pending in the data module.
    // After OK the row has already been saved by then.
    dm.CancelReturn();
}

// Cancelling gives kNoActType, which add and edit both take as a signal to do nothing.
int ChooseActType(QWidget* parent, int current) {
    TfrmActType dialog(current, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.cbActType->currentIndex() : kNoActType;
}

} // namespace kv::acts
