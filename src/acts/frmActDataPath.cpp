/*
 * Shows a dialog in which acts are gathered into the next package and the package is then formed.
 * Each of its two tabs pairs a grid of institutions with a grid of acts, and vectors kept in step
 * with the rows turn a row number into an id. Buttons, context menus and double clicks share the
 * same actions, which change the data through TdmActsDataPath and then reload both tabs with
 * RefreshLists. Moving between institutions refills only the acts of that tab, after a short
 * delay.
 */
#include "acts/frmActDataPath.h"

#include "acts/actsui.h"
#include "acts/frmActs.h"
#include "core/dialogs.h"
#include "core/dmudata.h"
#include "exchange/packforming.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kv::acts {

namespace {

// The box has no parent yet; the splitter it is added to takes it over. The stretch pushes the
// buttons to the right, and without buttons no row is made for them.
QWidget* group(const QString& caption, QWidget* content, QList<QPushButton*> buttons = {}) {
    auto* g = new QGroupBox(caption);
    auto* v = new QVBoxLayout(g);
    v->addWidget(content);
    if (!buttons.isEmpty()) {
        auto* h = new QHBoxLayout;
        h->addStretch();
        for (auto* b : buttons) h->addWidget(b);
        v->addLayout(h);
    }
    return g;
}

// Runs a user action under the wait cursor and turns a std::exception into a message box, since
// exceptions must not travel through Qt's event loop.
void guard(QWidget* parent, const std::function<void()>& f) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        f();
    } catch (const std::exception& e) {
        // Restored before the message appears, so the user does not face it with a wait cursor.
        QApplication::restoreOverrideCursor();
        kv::sys::showError(parent, QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
}

} // namespace

TfrmActDataPath::TfrmActDataPath(TdmActsDataPath& dp, QWidget* parent) : QDialog(parent), dp_(dp) {
    setObjectName(QStringLiteral("frmActDataPath"));
    setWindowTitle(QStringLiteral("Формування нового пакета"));
    resize(696, 480);
    auto* v = new QVBoxLayout(this);
    pcNewPack = new QTabWidget(this);
    v->addWidget(pcNewPack, 1);

    // The order and number of titles have to match the cells that fillActs writes.
    const QStringList actTitles = {QStringLiteral("Анкет"), QStringLiteral("Створено"), QStringLiteral("Тип документу")};
    auto* tabNew = new QWidget;
    auto* nv = new QVBoxLayout(tabNew);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Відображати акти:")));
    cbFilterSending = new QComboBox;
    cbFilterSending->setObjectName(QStringLiteral("cbFilterSending"));
    // The positions of the entries are the filter kinds: 0 is kFilterAll, 1 kFilterUnsent and 2
    // kFilterSent. The index is passed on unchanged, so reordering the texts would change what
    // they select.
    cbFilterSending->addItems({QStringLiteral("Всі заявки"), QStringLiteral("Невідіслані"), QStringLiteral("Відіслані")});
    top->addWidget(cbFilterSending);
    top->addStretch();
    nv->addLayout(top);
    auto* splitNew = new QSplitter;
    // Several institutions can be selected here, which InPack uses to move all their acts at once.
    rxdbgNewSchool = ActGrid(nullptr, {QString()}, true);
    rxdbgNewActs = ActGrid(nullptr, actTitles, true);
    btnOpenSignedRequest = new QPushButton(QStringLiteral("Відкрити акт"));
    btnAddSignedRequestIntoNewPack = new QPushButton(QStringLiteral("Занести в новий пакет"));
    splitNew->addWidget(group(QStringLiteral(" Навчальні заклади "), rxdbgNewSchool));
    splitNew->addWidget(group(QStringLiteral(" Перелік актів "), rxdbgNewActs, {btnOpenSignedRequest, btnAddSignedRequestIntoNewPack}));
    nv->addWidget(splitNew, 1);
    pcNewPack->addTab(tabNew, QStringLiteral(" Невідправлені дані "));

    auto* tabPack = new QWidget;
    auto* pv = new QVBoxLayout(tabPack);
    auto* splitPack = new QSplitter;
    rxdbgPackSchool = ActGrid(nullptr, {QString()}, false);
    rxdbgPackActs = ActGrid(nullptr, actTitles, true);
    btnOpenNewPackRequest = new QPushButton(QStringLiteral("Відкрити акт"));
    btnRemoveRequestFromNewPack = new QPushButton(QStringLiteral("Вилучити з пакета"));
    bbtnCreateNewPack = new QPushButton(QStringLiteral("Сформувати пакет"));
    bbtnClearNewPack = new QPushButton(QStringLiteral("Очистити пакет"));
    splitPack->addWidget(group(QStringLiteral(" Навчальні заклади "), rxdbgPackSchool));
    splitPack->addWidget(group(QStringLiteral(" Перелік актів для відправки "), rxdbgPackActs,
                               {btnOpenNewPackRequest, btnRemoveRequestFromNewPack, bbtnCreateNewPack, bbtnClearNewPack}));
    pv->addWidget(splitPack, 1);
    pcNewPack->addTab(tabPack, QStringLiteral(" Новий пакет для відправки "));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bbtnCloseDataPathForm = new QPushButton(QStringLiteral("Закрити"));
    bottom->addWidget(bbtnCloseDataPathForm);
    v->addLayout(bottom);
    connect(bbtnCloseDataPathForm, &QPushButton::clicked, this, &QDialog::reject);
    // Inside a QDialog push buttons are auto-default, so Enter in a grid could otherwise set one
    // of them off.
    for (auto* b : {btnOpenSignedRequest, btnAddSignedRequestIntoNewPack, btnOpenNewPackRequest, btnRemoveRequestFromNewPack,
                    bbtnCreateNewPack, bbtnClearNewPack, bbtnCloseDataPathForm})
        b->setAutoDefault(false);

    // Each tab has its own open and select-all actions, so that enable can switch them separately.
    acOpenRetOrders = ActAction(this, QStringLiteral("Відкрити заявку"));
    acOpenSignRetOrder = ActAction(this, QStringLiteral("Відкрити заявку"));
    acInPack = ActAction(this, QStringLiteral("Занести в новий пакет"));
    acFromPack = ActAction(this, QStringLiteral("Вилучити з пакета"));
    acClearPack = ActAction(this, QStringLiteral("Очистити пакет"));
    acCreatePack = ActAction(this, QStringLiteral("Сформувати пакет"));
    acSelectAllNew = ActAction(this, QStringLiteral("Вибрати все"));
    acSelectAllPack = ActAction(this, QStringLiteral("Вибрати все"));
    acSelectAllNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    acSelectAllPack->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The grids' own Ctrl+A selects; the menus only show the key.
    acSelectAllNew->setShortcutContext(Qt::WidgetShortcut);
    acSelectAllPack->setShortcutContext(Qt::WidgetShortcut);
    pmnNonSigned = new QMenu(this);
    pmnNonSigned->addActions({acOpenRetOrders, acInPack});
    pmnNonSigned->addSeparator();
    pmnNonSigned->addAction(acSelectAllNew);
    pmnNewPack = new QMenu(this);
    pmnNewPack->addActions({acOpenSignRetOrder, acFromPack});
    pmnNewPack->addSeparator();
    pmnNewPack->addAction(acSelectAllPack);
    pmnNewPack->addSeparator();
    pmnNewPack->addActions({acCreatePack, acClearPack});
    for (auto [g, m] : {std::pair{rxdbgNewActs, pmnNonSigned}, std::pair{rxdbgPackActs, pmnNewPack}}) {
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        // A scroll area reports the menu position in viewport coordinates, so it is the viewport
        // that has to map it to the screen.
        connect(g, &QWidget::customContextMenuRequested, this, [g, m](const QPoint& p) { m->popup(g->viewport()->mapToGlobal(p)); });
    }

    tmrNonSigned = new QTimer(this);
    tmrNewPack = new QTimer(this);
    // Each start restarts the 100 ms wait, so running through the institutions with the arrow keys
    // queries the acts only for the one where the user stops.
    for (QTimer* t : {tmrNonSigned, tmrNewPack}) {
        t->setInterval(100);
        t->setSingleShot(true);
    }
    connect(tmrNonSigned, &QTimer::timeout, this, [this] { fillActs(false); });
    connect(tmrNewPack, &QTimer::timeout, this, [this] { fillActs(true); });
    connect(rxdbgNewSchool, &QTableWidget::currentCellChanged, this, [this] { tmrNonSigned->start(); });
    connect(rxdbgPackSchool, &QTableWidget::currentCellChanged, this, [this] { tmrNewPack->start(); });
    for (auto* g : {rxdbgNewActs, rxdbgPackActs}) connect(g, &QTableWidget::itemSelectionChanged, this, [this] { enable(); });

    auto open = [this](bool pack) {
        QTableWidget* g = pack ? rxdbgPackActs : rxdbgNewActs;
        // A reference into the member vector; RefreshLists at the end replaces its contents, so
        // nothing may use it after that.
        const auto& acts = pack ? packActs_ : newActs_;
        const int row = g->currentRow();
        // The grid can have no current row, and then there is nothing to open.
        if (row < 0 || row >= int(acts.size())) return;
        QTableWidget* schools = pack ? rxdbgPackSchool : rxdbgNewSchool;
        const QString name = schools->currentItem() ? schools->item(schools->currentRow(), 0)->text() : QString();
        // The flag is true only for an act outside the package whose signId is empty, the same
        // test that TdmActs uses for Editable.
        ShowActReturns(this, acts[size_t(row)].id, name, !pack && acts[size_t(row)].signId.isEmpty());
        // The acts may have been changed in the window that was just closed, so both tabs are read
        // again.
        RefreshLists();
    };
    connect(acOpenRetOrders, &QAction::triggered, this, [this, open] { guard(this, [&] { open(false); }); });
    connect(acOpenSignRetOrder, &QAction::triggered, this, [this, open] { guard(this, [&] { open(true); }); });
    connect(btnOpenSignedRequest, &QPushButton::clicked, acOpenRetOrders, &QAction::trigger);
    connect(btnOpenNewPackRequest, &QPushButton::clicked, acOpenSignRetOrder, &QAction::trigger);
    connect(rxdbgNewActs, &QTableWidget::cellDoubleClicked, acOpenRetOrders, &QAction::trigger);
    connect(rxdbgPackActs, &QTableWidget::cellDoubleClicked, acOpenSignRetOrder, &QAction::trigger);
    connect(acInPack, &QAction::triggered, this, [this] { guard(this, [&] { InPack(); }); });
    connect(btnAddSignedRequestIntoNewPack, &QPushButton::clicked, acInPack, &QAction::trigger);
    connect(acFromPack, &QAction::triggered, this, [this] { guard(this, [&] { FromPack(); }); });
    connect(btnRemoveRequestFromNewPack, &QPushButton::clicked, acFromPack, &QAction::trigger);
    connect(acClearPack, &QAction::triggered, this, [this] { guard(this, [&] { ClearPack(); }); });
    connect(bbtnClearNewPack, &QPushButton::clicked, acClearPack, &QAction::trigger);
    // Runs without guard, because CreateActPack catches errors itself and reloads the lists after
    // a failure too.
    connect(acCreatePack, &QAction::triggered, this, [this] { CreateActPack(); });
    connect(bbtnCreateNewPack, &QPushButton::clicked, acCreatePack, &QAction::trigger);
    connect(acSelectAllNew, &QAction::triggered, rxdbgNewActs, &QTableWidget::selectAll);
    connect(acSelectAllPack, &QAction::triggered, rxdbgPackActs, &QTableWidget::selectAll);
    // These actions belong to the grids and answer Ctrl+A while the grid has the focus.
    // rxdbgPackSchool is left out because it selects one row at a time.
    for (auto* g : {rxdbgNewSchool, rxdbgNewActs, rxdbgPackActs}) {
        auto* a = new QAction(g);
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        a->setShortcutContext(Qt::WidgetShortcut);
        g->addAction(a);
        connect(a, &QAction::triggered, g, &QTableWidget::selectAll);
    }
    connect(cbFilterSending, &QComboBox::currentIndexChanged, this, [this](int i) {
        dp_.SetUnsentFilter(i);
        RefreshLists();
    });
    CentreOnScreen(this);
    // The first fill comes after all connections and widgets are ready, as it ends by enabling the
    // actions and buttons.
    RefreshLists();
}

// Refills an institution grid and keeps the current institution by its id; if it has gone, the
// first row becomes current.
void TfrmActDataPath::fillSchools(QTableWidget* g, const std::vector<TdmActsDataPath::SchoolRow>& rows, std::vector<int>& ids) {
    // Has to be read before ids is cleared, since the id is looked up there.
    const int keep = currentSchool(g, ids);
    // Without the block, rebuilding the rows would emit currentCellChanged and start the timer for
    // a fill that RefreshLists does itself.
    const QSignalBlocker block(g);
    ids.clear();
    g->setRowCount(int(rows.size()));
    int current = rows.empty() ? -1 : 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ids.push_back(rows[i].id);
        g->setItem(int(i), 0, new QTableWidgetItem(rows[i].name));
        if (rows[i].id == keep) current = int(i);
    }
    // Drops a selection of several institutions, so after a refresh only the current row is
    // selected and InPack works on single acts again.
    g->clearSelection();
    if (current >= 0) g->setCurrentCell(current, 0);
}

// Returns -1 when no row is current. fillActs takes any negative number as no institution, so real
// ids must not be negative.
int TfrmActDataPath::currentSchool(QTableWidget* g, const std::vector<int>& ids) const {
    const int row = g->currentRow();
    return row >= 0 && row < int(ids.size()) ? ids[size_t(row)] : -1;
}

// Loads the acts of the tab's current institution into the vector and the grid. It is called by
// the timer and directly by RefreshLists, and it stops the timer at the end, so a pending tick
// does not repeat the same query.
void TfrmActDataPath::fillActs(bool pack) {
    QTableWidget* g = pack ? rxdbgPackActs : rxdbgNewActs;
    const int school = pack ? currentSchool(rxdbgPackSchool, packSchools_) : currentSchool(rxdbgNewSchool, newSchools_);
    auto& acts = pack ? packActs_ : newActs_;
    acts = school < 0 ? std::vector<TdmActsDataPath::ActRow>{} : (pack ? dp_.PackActs(school) : dp_.UnsentActs(school));
    // The vector is already replaced at this point, so the signals are held back until the grid's
    // rows match it again.
    const QSignalBlocker block(g);
    g->setRowCount(int(acts.size()));
    for (size_t i = 0; i < acts.size(); ++i) {
        const QStringList cells = {QString::number(acts[i].cnt), acts[i].created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                                   acts[i].actType};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // On the first tab an act without documents is shown in red.
            if (!pack && acts[i].cnt < 1) item->setForeground(Qt::red);
            g->setItem(int(i), c, item);
        }
    }
    if (!acts.empty()) g->setCurrentCell(0, 0);
    (pack ? tmrNewPack : tmrNonSigned)->stop();
    // Needed explicitly, because the blocked grid did not report its new selection.
    enable();
}

// The institutions have to be filled before the acts, because fillActs asks the grids which
// institution is current.
void TfrmActDataPath::RefreshLists() {
    fillSchools(rxdbgNewSchool, dp_.UnsentSchools(), newSchools_);
    fillSchools(rxdbgPackSchool, dp_.PackSchools(), packSchools_);
    fillActs(false);
    fillActs(true);
}

// Availability depends on whether a tab lists acts at all, not on what is selected; selectedActs
// falls back to the current row.
void TfrmActDataPath::enable() {
    const bool anyNew = !newActs_.empty(), anyPack = !packActs_.empty();
    for (QAction* a : {acOpenRetOrders, acInPack, acSelectAllNew}) a->setEnabled(anyNew);
    for (QAction* a : {acOpenSignRetOrder, acFromPack, acClearPack, acCreatePack, acSelectAllPack}) a->setEnabled(anyPack);
    btnOpenSignedRequest->setEnabled(anyNew);
    btnAddSignedRequestIntoNewPack->setEnabled(anyNew);
    for (auto* b : {btnOpenNewPackRequest, btnRemoveRequestFromNewPack, bbtnCreateNewPack, bbtnClearNewPack}) b->setEnabled(anyPack);
}

// With two or more selected rows their ids are returned; with one or none, the id of the current
// row. The result holds copies, so the callers can change the package while they walk through it.
QStringList TfrmActDataPath::selectedActs(QTableWidget* g, const std::vector<TdmActsDataPath::ActRow>& acts) const {
    QStringList out;
    const auto rows = g->selectionModel()->selectedRows();
    if (rows.size() >= 2) {
        for (const auto& r : rows)
            if (r.row() < int(acts.size())) out << acts[size_t(r.row())].id;
    } else if (g->currentRow() >= 0 && g->currentRow() < int(acts.size())) {
        out << acts[size_t(g->currentRow())].id;
    }
    return out;
}

// Moves all acts of each selected institution into or out of the package, with one progress bar
// counting institutions and another the acts of the present one.
void TfrmActDataPath::processSelectedSchools(bool pack) {
    QTableWidget* g = pack ? rxdbgPackSchool : rxdbgNewSchool;
    const auto rows = g->selectionModel()->selectedRows();
    kv::core::TfrmSplash progress(this);
    progress.setWindowTitle(pack ? QStringLiteral("Вилучення актів з пакету") : QStringLiteral("Занесення актів до пакету"));
    progress.SetCancelShown(false);
    progress.labelRequest->setText(QStringLiteral("НЗ"));
    progress.labelAnketa->setText(QStringLiteral("Акти"));
    progress.progresRequest->setMaximum(int(rows.size()));
    progress.progresRequest->setValue(0);
    progress.show();
    ShownSchoolNames.clear();
    // A copy, so the link from row to id holds for the whole run even if a slot started by
    // processEvents refills the member.
    const std::vector<int> ids = pack ? packSchools_ : newSchools_;
    for (const auto& r : rows) {
        if (r.row() >= int(ids.size())) continue;
        progress.progresAnketa->setValue(0);
        const QString name = ProgressSchoolName(g->item(r.row(), 0)->text());
        ShownSchoolNames << name;
        progress.labelAction->setText(name);
        // Paints at once, because events are processed only after all acts of this institution are
        // done.
        progress.repaint();
        // The loop works on its own list, which does not shift while acts enter or leave the
        // package.
        const auto acts = pack ? dp_.PackActs(ids[size_t(r.row())]) : dp_.UnsentActs(ids[size_t(r.row())]);
        progress.progresAnketa->setMaximum(int(acts.size()));
        int done = 0;
        for (const auto& a : acts) {
            if (pack) dp_.RemoveActFromPack(a.id);
            else dp_.AddActToPack(a.id);
            progress.progresAnketa->setValue(++done);
        }
        progress.progresRequest->setValue(progress.progresRequest->value() + 1);
        // Lets the windows redraw between institutions; until then the program handles no input.
        QApplication::processEvents();
    }
    g->clearSelection();
    // The grids are reloaded once at the end, so the selected rows stay valid throughout the loop.
    RefreshLists();
}

void TfrmActDataPath::InPack() {
    // Two or more selected institutions take precedence: all their acts are moved and the
    // selection in the act grid is ignored.
    if (rxdbgNewSchool->selectionModel()->selectedRows().size() >= 2) return processSelectedSchools(false);
    for (const QString& id : selectedActs(rxdbgNewActs, newActs_)) dp_.AddActToPack(id);
    RefreshLists();
}

// Works on acts only, since the institution grid of this tab allows a single row.
void TfrmActDataPath::FromPack() {
    for (const QString& id : selectedActs(rxdbgPackActs, packActs_)) dp_.RemoveActFromPack(id);
    RefreshLists();
}

void TfrmActDataPath::ClearPack() {
    // A refusal returns before anything is changed or reloaded.
    if (!kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте очистити пакет ?"))) return;
    dp_.ClearPack();
    RefreshLists();
}

void TfrmActDataPath::CreateActPack() {
    // Declared outside the if so that the interface object lives until the package is formed. A
    // formingUi that is already set is used instead and is not deleted here.
    std::unique_ptr<kv::exchange::WidgetFormingUi> real;
    kv::exchange::FormingUi* ui = formingUi;
    if (!ui) {
        real = std::make_unique<kv::exchange::WidgetFormingUi>(this);
        ui = real.get();
    }
    try {
        // The full name is needed, because inside the class plain CreateActPack means this method
        // and hides the free function.
        kv::acts::CreateActPack(dp_, *ui);
    } catch (const std::exception& e) {
        kv::sys::showError(this, QString::fromUtf8(e.what()));
    }
    // Runs after success and failure alike, so the lists show what the package holds now.
    RefreshLists();
}

void ShowActDataPath(QWidget* parent) {
    // Declared before the window, so it is destroyed after it; the window works on this object
    // until it closes.
    TdmActsDataPath dp(kv::core::RequireDataModule().dbKVELOR);
    TfrmActDataPath window(dp, parent);
    window.pcNewPack->setCurrentIndex(0);
    // The box starts at index 0, so this is a real change: its signal sets the filter and reloads
    // the lists before the window is shown.
    window.cbFilterSending->setCurrentIndex(kFilterUnsent);
    window.exec();
}

} // namespace kv::acts
