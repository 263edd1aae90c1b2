/*
 * Shows two lists over one registry, the institutions not chosen and those chosen, and imports the
 * second list. A button changes marks through the Registry object and both lists are then read
 * again, so a row changes lists by its mark and not by being moved in the window. exec opens the
 * registry before the window appears and done releases it, while the query and model objects stay
 * until the next opening replaces them. The dialog itself is made once and shown again with
 * another DatabaseName.
 */
#include "hierarchy/frmImportZaklad.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/startup.h"
#include "core/util.h"
#include "hierarchy/registryimport.h"
#include "hierarchy/schoolfilter.h"
#include "hierarchy/zakladrekv.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/window/listquerymodel.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace kv::hierarchy {

namespace {

QTableView* grid(QWidget* parent, const char* name) {
    auto* g = new QTableView(parent);
    g->setObjectName(QString::fromLatin1(name));
    SetupSchoolGrid(g);
    return g;
}

QPlainTextEdit* memo(QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setReadOnly(true);
    return m;
}

// Qt keeps override cursors on a stack, so each set needs one restore; the destructor gives it on
// an early return or an exception too.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Builds the widgets and connections but reads no data: the queries and models stay null until
// OpenRegistry, which is why the filter handlers test qryPresentZaklad first.
TfmImportZaklad::TfmImportZaklad(kv::core::TdmData& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("fmImportZaklad"));
    setWindowTitle(QStringLiteral("Імпорт навчальних закладів"));
    auto* intro = new QLabel(QStringLiteral("Виберіть навчальні заклади, які Ви бажаєте імпортувати для \nподальшої роботи з ними"), this);
    intro->setAlignment(Qt::AlignCenter);

    auto* gbPresent = new QGroupBox(QStringLiteral("Наявні навчальні заклади"), this);
    std::tie(btnFilter, btnNoFilter) = MakeFilterButtons(gbPresent);
    gridPresent = grid(gbPresent, "gridPresent");
    memPresent = memo(gbPresent);
    auto* presentLayout = new QGridLayout(gbPresent);
    auto* tools = new QHBoxLayout;
    tools->addWidget(btnFilter);
    tools->addWidget(btnNoFilter);
    tools->addStretch();
    presentLayout->addLayout(tools, 0, 0);
    presentLayout->addWidget(gridPresent, 1, 0);
    presentLayout->addWidget(memPresent, 1, 1);

    auto* gbSelected = new QGroupBox(QStringLiteral("Вибрані навчальні заклади"), this);
    gridSelected = grid(gbSelected, "gridSelected");
    memSelected = memo(gbSelected);
    auto* selectedLayout = new QHBoxLayout(gbSelected);
    selectedLayout->addWidget(gridSelected);
    selectedLayout->addWidget(memSelected);

    btnChoose = new QPushButton(QStringLiteral("Вибрати заклад"), this);
    btnRemove = new QPushButton(QStringLiteral("Вилучити заклад"), this);
    btnChooseAll = new QPushButton(QStringLiteral("Вибрати всі заклади"), this);
    btnRemoveAll = new QPushButton(QStringLiteral("Вилучити всі заклади"), this);
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    auto* marks = new QHBoxLayout;
    for (QPushButton* b : {btnChoose, btnRemove, btnChooseAll, btnRemoveAll}) marks->addWidget(b);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(intro);
    top->addWidget(gbPresent, 1);
    top->addLayout(marks);
    top->addWidget(gbSelected, 1);
    top->addLayout(buttons);
    resize(760, 600);

    connect(btnChoose, &QPushButton::clicked, this, &TfmImportZaklad::ChooseCurrent);
    connect(btnChooseAll, &QPushButton::clicked, this, &TfmImportZaklad::ChooseAll);
    connect(btnRemove, &QPushButton::clicked, this, &TfmImportZaklad::RemoveCurrent);
    connect(btnRemoveAll, &QPushButton::clicked, this, &TfmImportZaklad::RemoveAll);
    connect(btnOk, &QPushButton::clicked, this, &TfmImportZaklad::Import);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnFilter, &QToolButton::clicked, this, [this] {
        if (qryPresentZaklad && ChooseSchoolFilter(this, SchoolFilter, *qryPresentZaklad, 1, btnNoFilter)) {
            presentModel_->reload();
            RowChanged();
        }
    });
    connect(btnNoFilter, &QToolButton::clicked, this, [this] {
        if (!qryPresentZaklad) return;
        RemoveSchoolFilter(SchoolFilter, *qryPresentZaklad, 1, btnNoFilter);
        presentModel_->reload();
        RowChanged();
    });
}

// The models are created without a Qt parent, so they are deleted by hand. This body runs before
// the members are destroyed, so the models go before the queries they were built on.
TfmImportZaklad::~TfmImportZaklad() {
    delete presentModel_;
    delete selectedModel_;
}

// Makes the registry, the two queries and their models anew for this showing. A KvError from any
// step, the first reading of the lists included, drops the registry and gives one general message.
bool TfmImportZaklad::OpenRegistry() {
    try {
        registry_ = std::make_unique<Registry>(dm_.dbKVELOR, DatabaseName);
        // Old models go before the assignments below destroy the queries they refer to, and the
        // pointers are cleared so that an exception on the way leaves nothing to be deleted twice.
        delete presentModel_;
        delete selectedModel_;
        presentModel_ = selectedModel_ = nullptr;
        qryPresentZaklad = std::make_unique<kv::db::ListQuery>(dm_.dbKVELOR, registry_->PresentLines(), QStringLiteral("qryPresentZaklad"));
        qrySelectedZaklad =
            std::make_unique<kv::db::ListQuery>(dm_.dbKVELOR, registry_->SelectedLines(), QStringLiteral("qrySelectedZaklad"));
        const QList<kv::requests::GridColumn> columns = {{QStringLiteral("Zname"), QString(), {}, {}},
                                                         {QStringLiteral("Rname"), QString(), {}, {}}};
        presentModel_ = new kv::requests::ListQueryModel(*qryPresentZaklad);
        presentModel_->setColumns(columns);
        selectedModel_ = new kv::requests::ListQueryModel(*qrySelectedZaklad);
        selectedModel_->setColumns(columns);
        gridPresent->setModel(presentModel_);
        gridSelected->setModel(selectedModel_);
        // setModel gives the view a new selection model, so this connection has to be made after
        // it and again at each opening. The index is invalid when the view loses its current row,
        // and the query then keeps its own position.
        connect(gridPresent->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
            if (i.isValid() && i.row() < qryPresentZaklad->rowCount()) qryPresentZaklad->setCurrentIndex(i.row());
            RowChanged();
        });
        connect(gridSelected->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
            if (i.isValid() && i.row() < qrySelectedZaklad->rowCount()) qrySelectedZaklad->setCurrentIndex(i.row());
            RowChanged();
        });
        Reopen();
        return true;
    } catch (const KvError&) {
        qryPresentZaklad.reset();
        qrySelectedZaklad.reset();
        registry_.reset();
        kv::sys::showError(this, kMsgRegistryOpenFailed);
        return false;
    }
}

void TfmImportZaklad::Reopen() {
    qrySelectedZaklad->open();
    // The present list goes through the current filter, a null pointer when none is set, so a
    // filter chosen by the operator still holds after each change of marks. The selected list is
    // opened unfiltered.
    kv::core::RebuildQueryFilter(0, *qryPresentZaklad, SchoolFilter.get(), 1);
    presentModel_->reload();
    selectedModel_->reload();
    RowChanged();
}

// Brings the buttons and both text boxes in line with the lists. Import needs at least one chosen
// row, and a list without a current row clears its text box.
void TfmImportZaklad::RowChanged() {
    const bool present = qryPresentZaklad && !qryPresentZaklad->isEmpty();
    const bool selected = qrySelectedZaklad && !qrySelectedZaklad->isEmpty();
    btnChoose->setEnabled(present);
    btnChooseAll->setEnabled(present);
    btnRemove->setEnabled(selected);
    btnRemoveAll->setEnabled(selected);
    btnOk->setEnabled(selected);
    auto show = [](QPlainTextEdit* m, const kv::db::ListQuery* q) {
        const auto row = q ? q->current() : std::nullopt;
        m->setPlainText(row ? ZakladRekvText(*row) : QString());
    };
    show(memPresent, qryPresentZaklad.get());
    show(memSelected, qrySelectedZaklad.get());
}

int TfmImportZaklad::exec() {
    if (!OpenRegistry()) {
        // The window was never shown; done stores Rejected as the dialog's result, so result()
        // agrees with the value returned.
        done(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

// Writes the mark value to one row or to the given list. With all false it takes the current row's
// School_id, and does nothing to the marks when there is no current row.
void TfmImportZaklad::Mark(kv::db::ListQuery& list, bool all, const QString& value) {
    if (!registry_) return;
    // A changed mark takes a row out of one list and into the other, so both are held still until
    // the function ends, after Reopen.
    kv::db::ControlsDisabled offPresent(*qryPresentZaklad), offSelected(*qrySelectedZaklad);
    try {
        if (all) registry_->MarkAll(list, value);
        else if (const auto row = list.current()) registry_->Mark(row->value(QStringLiteral("School_id")).toLongLong(), value);
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
    }
    // Runs after an error as well, so the lists show the marks as they are stored and not as they
    // were asked for.
    Reopen();
}

// Choosing works on the present list and removing on the selected one; the list and the mark value
// have to be kept in such pairs.
void TfmImportZaklad::ChooseCurrent() { Mark(*qryPresentZaklad, false, kMarkChosen); }
void TfmImportZaklad::ChooseAll() { Mark(*qryPresentZaklad, true, kMarkChosen); }
void TfmImportZaklad::RemoveCurrent() { Mark(*qrySelectedZaklad, false, kMarkNotChosen); }
void TfmImportZaklad::RemoveAll() { Mark(*qrySelectedZaklad, true, kMarkNotChosen); }

void TfmImportZaklad::Import() {
    if (!registry_ || qrySelectedZaklad->isEmpty()) return;
    {
        // The block ends before the closing message, so by then the usual cursor is back and the
        // list is enabled again.
        WaitCursor wait;
        kv::db::ControlsDisabled off(*qrySelectedZaklad);
        try {
            registry_->Import();
        } catch (const KvError& e) {
            kv::sys::showError(this, e.message());
            // The dialog stays open with its marks, so the operator can change the choice or try
            // again.
            return;
        }
    }
    // Asked before accept, because accept leads to done, which releases registry_.
    if (!registry_->IsOwn()) kv::sys::showInfo(this, kMsgImportDone);
    accept();
}

// QDialog sends both accept and reject through done, so the clean-up stands here once for Import,
// Cancel and closing the window.
void TfmImportZaklad::done(int result) {
    // The lists and the work table go; an unpacked registry goes with its folder.
    const bool folder = registry_ && !registry_->IsOwn();
    // The grids let go of their models before the queries are closed, so they do not ask for rows
    // of a closed list.
    if (presentModel_) gridPresent->setModel(nullptr);
    if (selectedModel_) gridSelected->setModel(nullptr);
    if (qryPresentZaklad) qryPresentZaklad->close();
    if (qrySelectedZaklad) qrySelectedZaklad->close();
    registry_.reset();
    // The folder is deleted after the registry on it is released, and only when it is the import
    // work folder. cleanPath makes the comparison indifferent to spelling: "C:/work/import/" and
    // "C:/work/import" count as the same.
    if (folder && QDir::cleanPath(DatabaseName) == QDir::cleanPath(kv::core::ImportWorkDir)) kv::core::DeleteTree(DatabaseName);
    QDialog::done(result);
}

namespace {
TfmImportZaklad* g_import = nullptr;
}

TfmImportZaklad& ImportZakladDialog(kv::core::TdmData& dm) {
    // The first call fixes dm for the run; later calls get the same dialog whatever they pass. The
    // shutdown hook deletes it, as a widget must not outlive QApplication, and clears the pointer.
    if (!g_import) {
        g_import = new TfmImportZaklad(dm);
        kv::core::startupHooks().shutdown.push_back([] {
            delete g_import;
            g_import = nullptr;
        });
    }
    return *g_import;
}

void RunSchoolImport(kv::core::TdmData& dm, const QString& databaseName) {
    TfmImportZaklad& dialog = ImportZakladDialog(dm);
    dialog.DatabaseName = databaseName;
    // The result is dropped, so the caller cannot tell a cancelled import from a finished one.
    dialog.exec();
}

} // namespace kv::hierarchy
