/*
 * Runs a modal four-page wizard that previews an old-format package, pairs its institutions,
 * faculties and specialities with local records, and then starts the transfer. StartOldImport
 * opens the package as pack_ together with the registry query, and Next and Back move between the
 * pages. Each page loader reads its lists from pack_ into member lists whose order matches the
 * grid rows, so a grid's row number is also an index into its list. Pairing actions change the
 * package and then reload the page, and CheckButtons asks the package again what is left. Every
 * ending goes through done, which drops pack_, so code running after it must not use the package.
 */
#include "exchange/imports/frmImportOld.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/startup.h"
#include "core/util.h"
#include "hierarchy/schoolfilter.h"
#include "hierarchy/zakladrekv.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/frmSelectSpec.h"
#include "requests/requeststatus.h"
#include "requests/window/listquerymodel.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlField>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace kv::exchange::imports {

namespace {

// The one shared wizard: ImportOldWizard makes it on first use, the destructor clears this
// pointer, and the shutdown hook deletes the window.
TfmImportOld* g_wizard = nullptr;

// A field that the record does not have and a null value both come out as an empty string, so
// callers cannot tell them apart.
QString str(const QSqlRecord& r, const char* name) { return r.value(QString::fromLatin1(name)).toString(); }

// The number of titles fixes the number of columns, and fill must later be given its column
// functions in the same order. Rows are selected whole and one at a time, because the actions work
// on the single current row.
QTableWidget* grid(QWidget* parent, const char* name, const QStringList& titles) {
    auto* g = new QTableWidget(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setColumnCount(int(titles.size()));
    g->setHorizontalHeaderLabels(titles);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setWordWrap(false);
    // More than two columns start at 190 pixels each, exactly two share the width equally, and a
    // single one is widened by the stretched last section.
    if (titles.size() > 2) g->horizontalHeader()->setDefaultSectionSize(190);
    else if (titles.size() == 2) g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A sole empty title asks for a plain list, so the header strip is hidden.
    if (titles.size() == 1 && titles[0].isEmpty()) g->horizontalHeader()->hide();
    return g;
}

QPlainTextEdit* memo(QWidget* parent, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    return m;
}

// The caller supplies the line breaks: each list entry becomes one line and wrapping is off. The
// height limit of 70 is a default that a page may lower afterwards, as buildFaculties does.
QPlainTextEdit* note(QWidget* parent, const char* name, const QStringList& lines) {
    auto* m = memo(parent, name);
    m->setPlainText(lines.join(QLatin1Char('\n')));
    m->setLineWrapMode(QPlainTextEdit::NoWrap);  // the note's own lines
    m->setMaximumHeight(70);
    return m;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A pairing page: its note above, the unpaired list at the left, the two pairing buttons between,
// the pairs with their undo button at the right.
void layoutPairingPage(QWidget* page, QWidget* note, QGroupBox* unpaired, QPushButton* pair, QPushButton* take,
                       QGroupBox* pairs, QTableWidget* pairsGrid, QPushButton* unpair) {
    auto* lp = new QVBoxLayout(pairs);
    lp->addWidget(pairsGrid);
    lp->addWidget(unpair, 0, Qt::AlignLeft);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(pair);
    middle->addWidget(take);
    middle->addStretch();
    auto* row = new QHBoxLayout;
    // Both group boxes get stretch 1, so they share the spare width equally while the column of
    // buttons between them keeps its own width.
    row->addWidget(unpaired, 1);
    row->addLayout(middle);
    row->addWidget(pairs, 1);
    auto* v = new QVBoxLayout(page);
    v->addWidget(note);
    v->addLayout(row, 1);
}

// Fills a grid with one row per record, each column made by its function; the first row current.
void fill(QTableWidget* g, const QList<QSqlRecord>& rows, const QList<std::function<QString(const QSqlRecord&)>>& columns) {
    // Keeps currentCellChanged quiet while the rows are replaced, so the handlers do not run
    // against a half-filled grid. The price is that callers must refresh the dependent memo or
    // list themselves after fill, as loadPreview does with previewSchoolChanged.
    const QSignalBlocker block(g);
    g->clearContents();
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c) g->setItem(r, c, new QTableWidgetItem(columns[c](rows[r])));
    // With no rows there is no current cell, and currentRow then reports -1.
    if (!rows.isEmpty()) g->setCurrentCell(0, 0);
}
// The returned function keeps the bare pointer and not a copy of the text, so the name must
// outlive it. String literals, as used here, do.
std::function<QString(const QSqlRecord&)> field(const char* name) {
    return [name](const QSqlRecord& r) { return str(r, name); };
}

// Turns the grid's selection into an index into the list it was filled from. The range check gives
// -1 both for no selection and for a row beyond the list, so callers need to test only for a
// negative result.
int currentRow(const QTableWidget* g, const QList<QSqlRecord>& rows) {
    const int r = g->currentRow();
    return r >= 0 && r < rows.size() ? r : -1;
}

// A stored value that does not convert to a valid date gives an empty cell; otherwise 5 March 2001
// is shown as 05.03.2001.
QString dateText(const QVariant& stored) {
    const QDateTime t = kv::db::dateTimeFromStored(stored);
    return t.isValid() ? t.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A package request in the fields the request captions read.
QSqlRecord asRequestRow(const QSqlRecord& p) {
    // Builds a new record by hand, renaming the package's fields: OBJ becomes Request_id, SPEC
    // becomes Spec_name, and so on. The preview can then use the same caption and requisites
    // functions as ordinary requests.
    QSqlRecord r;
    auto add = [&](const char* name, const QVariant& v) {
        QSqlField f(QString::fromLatin1(name));
        f.setValue(v);
        r.append(f);
    };
    const QDateTime cert = kv::db::dateTimeFromStored(p.value("CERTIFICATED"));
    const QDateTime grad = kv::db::dateTimeFromStored(p.value("GRADUATED"));
    add("Request_id", p.value("OBJ"));
    // A date that cannot be converted is passed on as a null value instead of an invalid date.
    add("Certificated", cert.isValid() ? QVariant(cert.date()) : QVariant());
    add("Okr", p.value("OKR"));
    add("Spec_name", p.value("SPEC"));
    add("Qual_Name", p.value("QUAL"));
    add("Graduated", grad.isValid() ? QVariant(grad.date()) : QVariant());
    add("Note", p.value("NOTE"));
    // Oper and Sign_id are not read from the package row: the first is fixed at 0 and the second
    // is null.
    add("Oper", QStringLiteral("0"));
    add("Sign_id", QVariant());
    return r;
}

// The statement must take its key as :i. An empty key returns at once without a query. Each call
// with a key runs its own query, so the institution pairs grid, with four looked-up columns, costs
// up to 40 queries for 10 pairs.
QString lookup(kv::core::TdmData& dm, const char* sql, const QVariant& id) {
    if (id.isNull() || id.toString().isEmpty()) return {};
    return dm.dbKVELOR.scalar(QString::fromLatin1(sql), {{QStringLiteral("i"), id}}).toString();
}

// The requisites of an institution row; a dictionary that cannot be read leaves the memo empty.
QString rekv(const QSqlRecord& row) {
    try {
        return kv::hierarchy::ZakladRekvText(row);
    } catch (const std::exception&) {
        return {};
    }
}

// Uses the start-up picker when there is one and otherwise a temporary one that `own` deletes on
// return, which is why the choice is copied out before that. When the user cancels, code and name
// stay untouched.
bool defaultChooseSpec(QWidget* parent, QString& code, QString& name) {
    std::unique_ptr<kv::requests::TfmSelectSpec> own;
    kv::requests::TfmSelectSpec* picker = kv::requests::fmSelectSpec;
    if (!picker) {
        own = std::make_unique<kv::requests::TfmSelectSpec>(parent);
        picker = own.get();
    }
    if (picker->exec() != QDialog::Accepted) return false;
    code = picker->SpecCode;
    name = picker->CurrentName();
    return true;
}

} // namespace

TfmImportOld::TfmImportOld(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmImportOld"));
    setWindowTitle(QStringLiteral("Імпортування даних у старому форматі"));
    pcPages = new QStackedWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    // The order here sets the page numbers 0 to 3, which showPage, CheckButtons, Next and Back use
    // as plain integers. A page inserted or moved here has to be changed in all of them.
    for (auto build : {&TfmImportOld::buildPreview, &TfmImportOld::buildSchools, &TfmImportOld::buildFaculties,
                       &TfmImportOld::buildSpecs}) {
        auto* page = new QWidget(pcPages);
        (this->*build)(page);
        pcPages->addWidget(page);
    }
    btnBack = button(this, "btnBack", QStringLiteral("< Назад"));
    btnNext = button(this, "btnNext", QStringLiteral("Далі >"));
    btnCancel = button(this, "btnCancel", QStringLiteral("Відмова"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(pcPages, 1);
    top->addLayout(buttons);
    connect(btnNext, &QPushButton::clicked, this, &TfmImportOld::Next);
    connect(btnBack, &QPushButton::clicked, this, &TfmImportOld::Back);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The screen less a margin for the frame and the task bar.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize s = screen->size();
        // The size never falls below 640 by 480: a 1920 by 1080 screen gives 1912 by 1020, while a
        // 640 by 480 screen keeps 640 by 480 instead of 632 by 420.
        resize(std::max(640, s.width() - 8), std::max(480, s.height() - 60));
    }
}

TfmImportOld::~TfmImportOld() {
    // Clearing the shared pointer lets ImportOldWizard make a new window later instead of
    // returning a deleted one.
    if (g_wizard == this) g_wizard = nullptr;
    // The view is detached before its model is deleted. The model works on qryRegistry, which as a
    // member is destroyed only after this body has finished.
    if (gridRegistry) gridRegistry->setModel(nullptr);
    delete registryModel_;
}

// The three groups form a chain: the current institution decides the requests listed, and the
// current request decides the persons listed. The two connections at the end drive that chain.
void TfmImportOld::buildPreview(QWidget* page) {
    auto* split = new QSplitter(Qt::Vertical, page);
    // Each group: the list's name, the list and its memo; the group's caption counts the rows.
    auto group = [&](QGroupBox*& box, const QString& title, const QString& name) {
        box = new QGroupBox(title, split);
        split->addWidget(box);
        auto* v = new QVBoxLayout(box);
        if (!name.isEmpty()) v->addWidget(new QLabel(name, box));
        auto* h = new QHBoxLayout;
        v->addLayout(h, 1);
        return h;
    };
    // The helper sets the member passed as `box` before it returns, so gbSchools can serve as the
    // parent in the next lines. The returned row layout takes the list and its memo, and `l` is
    // reused for the next group.
    auto* l = group(gbSchools, QStringLiteral("Навчальних закладів: 0"), QString());
    gridSchools = grid(gbSchools, "gridSchools", {QString()});
    memSchool = memo(gbSchools, "memSchool");
    l->addWidget(gridSchools, 2);
    l->addWidget(memSchool, 1);
    l = group(gbRequests, QStringLiteral("Заявок: 0"), QStringLiteral("Заявки виділеного навчального закладу"));
    gridRequests = grid(gbRequests, "gridRequests", {QString()});
    memRequest = memo(gbRequests, "memRequest");
    l->addWidget(gridRequests, 2);
    l->addWidget(memRequest, 1);
    l = group(gbAnketas, QStringLiteral("Анкет: 0"), QStringLiteral("Анкети виділеної заявки"));
    gridAnketas = grid(gbAnketas, "gridAnketas",
                       {QStringLiteral("Прізвище, ім'я та по-батькові"), QStringLiteral("Відзнака"), QStringLiteral("Дата народж."),
                        QStringLiteral("Документ, що засвідчує особу")});
    gridAnketas->setColumnWidth(0, 280);
    gridAnketas->setColumnWidth(1, 140);
    gridAnketas->setColumnWidth(2, 110);
    l->addWidget(gridAnketas);
    auto* v = new QVBoxLayout(page);
    v->addWidget(split);
    connect(gridSchools, &QTableWidget::currentCellChanged, this, [this] { previewSchoolChanged(); });
    connect(gridRequests, &QTableWidget::currentCellChanged, this, [this] { previewRequestChanged(); });
}

// Two lists stand side by side, the package's unpaired institutions and the registry's, with the
// finished pairs below. The package side is a grid filled from packSchools_, while the registry
// side is a view whose model StartOldImport attaches for each run.
void TfmImportOld::buildSchools(QWidget* page) {
    memNote1 = note(page, "memNote1",
                    {QStringLiteral("Увага! Для того, щоб імпортувати дані, необхідно співставити для кожного навчального закладу та "),
                     QStringLiteral("факультету їх відповідник з Державного реєстру навчальних закладів. Тільки виконавши дану операцію "),
                     QStringLiteral("для всіх навчальних закладів та факультетів у пакеті, Ви зможете здійснити імпорт.")});
    auto* gbPack = new QGroupBox(QStringLiteral("Навчальні заклади з пакету, що імпортується"), page);
    gridPackSchools = grid(gbPack, "gridPackSchools", {QString()});
    memPackSchool = memo(gbPack, "memPackSchool");
    auto* lp = new QHBoxLayout(gbPack);
    lp->addWidget(gridPackSchools, 2);
    lp->addWidget(memPackSchool, 1);
    auto* gbReg = new QGroupBox(QStringLiteral("Навчальні заклади з реєстру"), page);
    std::tie(btnFilter, btnNoFilter) = kv::hierarchy::MakeFilterButtons(gbReg);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnNoFilter->setObjectName(QStringLiteral("btnNoFilter"));
    btnFilter->setToolTip(QStringLiteral("Фільтрувати навчальні заклади"));
    gridRegistry = new QTableView(gbReg);
    gridRegistry->setObjectName(QStringLiteral("gridRegistry"));
    kv::hierarchy::SetupSchoolGrid(gridRegistry);
    memRegistry = memo(gbReg, "memRegistry");
    auto* lr = new QVBoxLayout(gbReg);
    auto* tools = new QHBoxLayout;
    tools->addWidget(btnFilter);
    tools->addWidget(btnNoFilter);
    tools->addStretch();
    auto* rr = new QHBoxLayout;
    rr->addWidget(gridRegistry, 2);
    rr->addWidget(memRegistry, 1);
    lr->addLayout(tools);
    lr->addLayout(rr);
    btnPairSchools = button(page, "btnPairSchools", QStringLiteral("Співставити заклади"));
    auto* gbPairs = new QGroupBox(QStringLiteral("Співставлені навчальні заклади"), page);
    // The columns alternate between package and registry values so that a pair can be compared
    // side by side. loadSchoolsPage fills them by position, so both lists must change together.
    gridSchoolPairs = grid(gbPairs, "gridSchoolPairs",
                           {QStringLiteral("Назва НЗ з пакету"), QStringLiteral("Назва НЗ з реєстру"),
                            QStringLiteral("ПІБ начальника НЗ з пакету"), QStringLiteral("ПІБ начальника НЗ з реєстру"),
                            QStringLiteral("Посада нач. з пакету"), QStringLiteral("Посада нач. з реєстру"),
                            QStringLiteral("Назва району НЗ з пакету"), QStringLiteral("Назва району НЗ з реєстру"),
                            QStringLiteral("Регіон НЗ з пакету"), QStringLiteral("Регіон НЗ з реєстру")});
    btnUnpairSchools = button(gbPairs, "btnUnpairSchools", QStringLiteral("Скасувати співставлення"));
    auto* lpairs = new QVBoxLayout(gbPairs);
    lpairs->addWidget(gridSchoolPairs);
    lpairs->addWidget(btnUnpairSchools, 0, Qt::AlignLeft);
    auto* lists = new QHBoxLayout;
    lists->addWidget(gbPack);
    lists->addWidget(gbReg);
    auto* v = new QVBoxLayout(page);
    v->addWidget(memNote1);
    v->addLayout(lists, 2);
    v->addWidget(btnPairSchools, 0, Qt::AlignHCenter);
    v->addWidget(gbPairs, 1);
    connect(gridPackSchools, &QTableWidget::currentCellChanged, this, [this] {
        const int r = currentRow(gridPackSchools, packSchools_);
        memPackSchool->setPlainText(r < 0 ? QString() : rekv(packSchools_[r]));
    });
    connect(btnPairSchools, &QPushButton::clicked, this, &TfmImportOld::PairSchools);
    connect(btnUnpairSchools, &QPushButton::clicked, this, &TfmImportOld::UnpairSchools);
    // A double click on a pair undoes it at once, just like the button, with no question asked.
    connect(gridSchoolPairs, &QTableWidget::cellDoubleClicked, this, &TfmImportOld::UnpairSchools);
    connect(btnFilter, &QToolButton::clicked, this, [this] {
        // The query does not exist until the first StartOldImport, so the filter buttons do
        // nothing before that.
        if (!qryRegistry) return;
        WaitCursor wait;
        // The list is refreshed only when the filter dialog reports a change, so cancelling it
        // keeps the current row.
        if (kv::hierarchy::ChooseSchoolFilter(this, ZakladFilter, *qryRegistry, 1, btnNoFilter)) registryChanged();
    });
    connect(btnNoFilter, &QToolButton::clicked, this, [this] {
        if (!qryRegistry) return;
        WaitCursor wait;
        kv::hierarchy::RemoveSchoolFilter(ZakladFilter, *qryRegistry, 1, btnNoFilter);
        registryChanged();
    });
}

// The upper left grid holds the package's unpaired faculties, and the lower one the registry
// faculties that the selected one may be paired with. Moving in the upper grid therefore reloads
// the lower.
void TfmImportOld::buildFaculties(QWidget* page) {
    memNote2 = note(page, "memNote2", {QStringLiteral("Увага! Дані навчальні заклади мають факультети, їх також необхідно співставити")});
    memNote2->setMaximumHeight(40);
    auto* gb = new QGroupBox(QStringLiteral("Неспівставлені факультети"), page);
    gridPackFaculties = grid(gb, "gridPackFaculties", {QString()});
    gridLocalFaculties = grid(gb, "gridLocalFaculties", {QStringLiteral("Назва факультету з пакету")});
    auto* lg = new QVBoxLayout(gb);
    lg->addWidget(gridPackFaculties);
    lg->addWidget(gridLocalFaculties);
    btnPairFaculties = button(page, "btnPairFaculties", QStringLiteral("Співставити факультети"));
    btnTakeFaculty = button(page, "btnTakeFaculty", QStringLiteral("Взяти з пакету"));
    auto* gbPairs = new QGroupBox(QStringLiteral("Співставлені факультети"), page);
    gridFacultyPairs = grid(gbPairs, "gridFacultyPairs",
                            {QStringLiteral("Назва факультету з пакету"), QStringLiteral("Назва факультету з реєстру")});
    btnUnpairFaculties = button(gbPairs, "btnUnpairFaculties", QStringLiteral("Скасувати співставлення"));
    layoutPairingPage(page, memNote2, gb, btnPairFaculties, btnTakeFaculty, gbPairs, gridFacultyPairs, btnUnpairFaculties);
    connect(gridPackFaculties, &QTableWidget::currentCellChanged, this, [this] {
        // The list is reloaded before CheckButtons because the pairing button depends on whether
        // the lower grid has rows.
        loadLocalFaculties();
        CheckButtons();
    });
    connect(btnPairFaculties, &QPushButton::clicked, this, &TfmImportOld::PairFaculties);
    connect(btnTakeFaculty, &QPushButton::clicked, this, &TfmImportOld::TakeFaculty);
    connect(btnUnpairFaculties, &QPushButton::clicked, this, &TfmImportOld::UnpairFaculties);
    connect(gridFacultyPairs, &QTableWidget::cellDoubleClicked, this, &TfmImportOld::UnpairFaculties);
}

// Package specialities are plain strings and not records. The text of the list item is itself what
// PairSpec and TakeSpec hand to the package, so it must be shown unaltered.
void TfmImportOld::buildSpecs(QWidget* page) {
    memNote3 = note(page, "memNote3",
                    {QStringLiteral("Увага! Для того, щоб імпортувати дані, необхідно співставити для кожної спеціальности у заявках її відповідник з "),
                     QStringLiteral("довідника спеціальностей. Тільки виконавши дану операцію для всіх спеціальностей, Ви зможете здійснити "),
                     QStringLiteral("імпорт.")});
    auto* gb = new QGroupBox(QStringLiteral("Перелік спеціальностей з пакету"), page);
    lbPackSpecs = new QListWidget(gb);
    lbPackSpecs->setObjectName(QStringLiteral("lbPackSpecs"));
    auto* lg = new QVBoxLayout(gb);
    lg->addWidget(lbPackSpecs);
    btnPairSpec = button(page, "btnPairSpec", QStringLiteral("Співставити спеціальність ..."));
    btnTakeSpec = button(page, "btnTakeSpec", QStringLiteral("Взяти з пакету"));
    auto* gbPairs = new QGroupBox(QStringLiteral("Співставлені спеціальності"), page);
    gridSpecPairs = grid(gbPairs, "gridSpecPairs", {QStringLiteral("Спеціальність з пакета"), QStringLiteral("Спеціальність з довідника")});
    btnUnpairSpec = button(gbPairs, "btnUnpairSpec", QStringLiteral("Скасувати співставлення"));
    layoutPairingPage(page, memNote3, gb, btnPairSpec, btnTakeSpec, gbPairs, gridSpecPairs, btnUnpairSpec);
    connect(btnPairSpec, &QPushButton::clicked, this, &TfmImportOld::PairSpec);
    connect(btnTakeSpec, &QPushButton::clicked, this, &TfmImportOld::TakeSpec);
    connect(btnUnpairSpec, &QPushButton::clicked, this, &TfmImportOld::UnpairSpec);
    connect(gridSpecPairs, &QTableWidget::cellDoubleClicked, this, &TfmImportOld::UnpairSpec);
}

// ---------------------------------------------------------------- the run

bool TfmImportOld::StartOldImport(kv::core::TdmData& dm, const QString& folder) {
    // The same window serves many runs, so the result and the comparison flags are reset first. A
    // cancelled run then returns false, and the automatic comparisons are done anew for the new
    // package.
    ImportDone = false;
    AllSchoolsMatched = FacultiesCompared = SpecsCompared = false;
    dm_ = &dm;
    {
        WaitCursor wait;
        try {
            pack_ = std::make_unique<OldPackage>(dm, folder);
            qryRegistry = std::make_unique<kv::db::ListQuery>(
                dm.dbKVELOR,
                QStringList{QStringLiteral("select * from School where History = '0'"), QString(),
                            QStringLiteral("order by ZName collate CP1251")},
                QStringLiteral("qryRegistry"));
            // The previous run's model is detached from the view before it is deleted, and a new
            // one is built on the query just created.
            if (gridRegistry) gridRegistry->setModel(nullptr);
            delete registryModel_;
            registryModel_ = new kv::requests::ListQueryModel(*qryRegistry);
            registryModel_->setColumns({{QStringLiteral("Zname"), QString(), {}, {}}});
            gridRegistry->setModel(registryModel_);
            // Setting a model gives the view a new selection model, so this connection has to be
            // made again on each run and after setModel. It moves the query's current row along
            // with the grid, and PairSchools relies on that because it reads the query and not the
            // grid.
            connect(gridRegistry->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
                if (qryRegistry && i.isValid() && i.row() < qryRegistry->rowCount()) qryRegistry->setCurrentIndex(i.row());
                const auto row = qryRegistry ? qryRegistry->current() : std::nullopt;
                memRegistry->setPlainText(row ? rekv(*row) : QString());
                CheckButtons();
            });
            // Reading the preview belongs to the preparation: if it throws, the package is
            // dropped, the error is shown and the wizard never opens.
            loadPreview();
        } catch (const std::exception&) {
            pack_.reset();
            kv::sys::showError(parentWidget(), kOldPrepareError);
            return false;
        }
    }
    showPage(0);
    btnNext->setEnabled(true);
    // exec blocks until the wizard closes, so the callback is queued beforehand and runs from the
    // dialog's own event loop.
    if (OnShown) QMetaObject::invokeMethod(this, [this] { OnShown(*this); }, Qt::QueuedConnection);
    exec();
    // done has dropped the package by now, but ImportDone is left alone and still holds the
    // outcome of the transfer.
    return ImportDone;
}

void TfmImportOld::showPage(int page) {
    // The page is switched first because CheckButtons decides about the Next button from the
    // current page.
    pcPages->setCurrentIndex(page);
    btnBack->setVisible(page != 0);
    CheckButtons();
}

// fill selects the first institution without a signal, so the rest of the preview is loaded by the
// direct call at the end.
void TfmImportOld::loadPreview() {
    schools_ = pack_->Schools();
    fill(gridSchools, schools_, {field("ZNAME")});
    gbSchools->setTitle(QStringLiteral("Навчальних закладів: ") + QString::number(schools_.size()));
    previewSchoolChanged();
}

// With no institution selected, the memo and the request list are emptied, and the call at the end
// empties the persons too. Otherwise the requests are looked up by the institution's OBJ.
void TfmImportOld::previewSchoolChanged() {
    const int r = currentRow(gridSchools, schools_);
    memSchool->setPlainText(r < 0 ? QString() : rekv(schools_[r]));
    requests_ = r < 0 ? QList<QSqlRecord>() : pack_->SchoolRequests(str(schools_[r], "OBJ"));
    fill(gridRequests, requests_, {[](const QSqlRecord& p) {
             // A caption that cannot be made leaves only its own cell blank. The row stays, so row
             // numbers still match requests_.
             try {
                 return kv::requests::GetRequestCaption(asRequestRow(p), false);
             } catch (const std::exception&) {
                 return QString();
             }
         }});
    gbRequests->setTitle(QStringLiteral("Заявок: ") + QString::number(requests_.size()));
    previewRequestChanged();
}

void TfmImportOld::previewRequestChanged() {
    const int r = currentRow(gridRequests, requests_);
    QStringList lines;
    QList<QSqlRecord> diploms;
    if (r >= 0) {
        const QSqlRecord row = asRequestRow(requests_[r]);
        try {
            kv::requests::RekvSources from;
            from.signs = &dm_->tblSign;
            from.agents = &dm_->tblAgent;
            from.faculties = &dm_->tblFaculty;
            kv::requests::GetRequestRekv(row, lines, from);
        } catch (const std::exception&) {
            // Lines may have been added before the failure, so the memo is emptied instead of
            // showing half a description. The persons are still read afterwards.
            lines.clear();
        }
        diploms = pack_->RequestDiploms(str(requests_[r], "OBJ"));
    }
    memRequest->setPlainText(lines.join(QLatin1Char('\n')));
    // The text for a person's DP_CLASS also depends on the request's OKR, so that value is taken
    // here once and copied into the column function.
    const QString okr = r < 0 ? QString() : str(requests_[r], "OKR");
    fill(gridAnketas, diploms,
         {field("PIB"), [okr](const QSqlRecord& d) { return kv::core::DpClassText(okr, str(d, "DP_CLASS")); },
          [](const QSqlRecord& d) { return dateText(d.value("BIRTHDAY")); },
          [](const QSqlRecord& d) {
              // PERS_DOC holds parts separated by semicolons. Short values are padded so that the
              // three indexes below exist: "AB;123" becomes "AB", "123" and an empty part. Parts
              // after the third are ignored.
              QStringList t = str(d, "PERS_DOC").split(QLatin1Char(';'));
              while (t.size() < 3) t << QString();
              return kv::core::PersDocText(t[0], t[1], t[2]);
          }});
    gbAnketas->setTitle(QStringLiteral("Анкет: ") + QString::number(diploms.size()));
}

// Run on entering the page and after each pairing or undo, so that both lists and the buttons show
// the package's present state. The memo is set by hand because fill gives no signal.
void TfmImportOld::loadSchoolsPage() {
    packSchools_ = pack_->UnpairedSchools();
    fill(gridPackSchools, packSchools_, {field("ZNAME")});
    memPackSchool->setPlainText(packSchools_.isEmpty() ? QString() : rekv(packSchools_[0]));
    schoolPairs_ = pack_->SchoolPairs();
    auto& dm = *dm_;
    // Returns a column function for the given key field. It holds a reference to the data module,
    // which is enough because fill uses the function only during the call.
    auto district = [&dm](const char* f) {
        return [&dm, f](const QSqlRecord& r) {
            return lookup(dm, "select DISTRICT_NAME from District where DISTRICT_ID = :i", r.value(QString::fromLatin1(f)));
        };
    };
    auto region = [&dm](const char* f) {
        return [&dm, f](const QSqlRecord& r) {
            return lookup(dm, "select REGION_NAME from Region where REGION_ID = :i", r.value(QString::fromLatin1(f)));
        };
    };
    fill(gridSchoolPairs, schoolPairs_,
         {field("ZNAME_Pack"), field("ZNAME_SPR"), field("DIR_PIB_PACK"), field("DIR_PIB_SPR"), field("DIR_POST_PACK"),
          field("DIR_POST_SPR"), district("DISTRICT_ID_PACK"), district("DISTRICT_ID_SPR"), region("REGION_ID_PACK"),
          region("REGION_ID_SPR")});
    CheckButtons();
}

void TfmImportOld::registryChanged() {
    registryModel_->reload();
    // A query without a current row reports a negative index, and max turns that into the first
    // row.
    if (qryRegistry->rowCount() > 0) gridRegistry->selectRow(std::max(qryRegistry->currentIndex(), 0));
    // Selecting a row signals only if the current row changes, and an empty list selects nothing,
    // so the memo is also set directly from the query.
    const auto row = qryRegistry->current();
    memRegistry->setPlainText(row ? rekv(*row) : QString());
    CheckButtons();
}

void TfmImportOld::loadFacultiesPage() {
    packFaculties_ = pack_->UnpairedFaculties();
    fill(gridPackFaculties, packFaculties_, {field("NAME")});
    facultyPairs_ = pack_->FacultyPairs();
    fill(gridFacultyPairs, facultyPairs_, {field("FNameOld"), field("FNameNew")});
    // Must follow the filling of gridPackFaculties, whose current row decides which registry
    // faculties are listed.
    loadLocalFaculties();
    CheckButtons();
}

void TfmImportOld::loadLocalFaculties() {
    // Only the faculties of the institution the package faculty's institution is paired with.
    const int r = currentRow(gridPackFaculties, packFaculties_);
    localFaculties_ = r < 0 ? QList<QSqlRecord>() : pack_->LocalFaculties(packFaculties_[r].value("PAIRED_SCHOOL_ID").toInt());
    fill(gridLocalFaculties, localFaculties_, {field("Fname")});
}

void TfmImportOld::loadSpecsPage() {
    const QSignalBlocker block(lbPackSpecs);
    lbPackSpecs->clear();
    lbPackSpecs->addItems(pack_->UnpairedSpecs());
    if (lbPackSpecs->count() > 0) lbPackSpecs->setCurrentRow(0);
    specPairs_ = pack_->SpecPairs();
    fill(gridSpecPairs, specPairs_, {field("NAME_PACK"), field("NAME_SPR")});
    CheckButtons();
}

// Asks the package afresh on each call instead of keeping counts, so it can be called after any
// change. Without an open package it does nothing, because signals can arrive when no run is
// active.
void TfmImportOld::CheckButtons() {
    if (!pack_) return;
    const int page = pcPages->currentIndex();
    AllSchoolsMatched = pack_->AllSchoolsMatched();
    const bool facultiesLeft = !pack_->UnpairedFaculties().isEmpty();
    const bool specsLeft = !pack_->UnpairedSpecs().isEmpty();
    btnUnpairSchools->setEnabled(!pack_->SchoolPairs().isEmpty());
    btnUnpairFaculties->setEnabled(!pack_->FacultyPairs().isEmpty());
    btnUnpairSpec->setEnabled(!pack_->SpecPairs().isEmpty());
    btnPairSchools->setEnabled(!AllSchoolsMatched);
    btnPairSpec->setEnabled(specsLeft);
    btnTakeSpec->setEnabled(specsLeft);
    btnTakeFaculty->setEnabled(facultiesLeft);
    // Pairing also needs a registry faculty to pair with. Taking the faculty from the package does
    // not, so that button stays enabled for an institution without registry faculties.
    btnPairFaculties->setEnabled(facultiesLeft && gridLocalFaculties->rowCount() > 0);
    // The pairing pages let the user go on only when nothing of their own kind is left unpaired;
    // the preview always does.
    switch (page) {
    case 0: btnNext->setEnabled(true); break;
    case 1: btnNext->setEnabled(AllSchoolsMatched); break;
    case 2: btnNext->setEnabled(!facultiesLeft); break;
    case 3: btnNext->setEnabled(!specsLeft); break;
    default: btnNext->setEnabled(false); break;
    }
}

// Shows a KvError to the user and reports false; other exceptions pass through to the caller. The
// pairing actions ignore the result and reload their page either way, while Next uses it to decide
// whether a comparison counts as done.
bool TfmImportOld::guarded(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
        return false;
    }
}

// Each step tries the automatic pairing, loads and shows the next page, and calls itself again if
// that page has nothing left to do. If all institutions, faculties and specialities are paired
// automatically, one click on the preview therefore runs through to the transfer.
void TfmImportOld::Next() {
    if (!pack_) return;
    switch (pcPages->currentIndex()) {
    case 0:
        if (!pack_->AllSchoolsMatched()) {
            guarded([&] { pack_->AutoPairSchools(); });
        }
        if (qryRegistry) kv::core::RebuildQueryFilter(-1, *qryRegistry, ZakladFilter.get(), 1);
        registryChanged();
        loadSchoolsPage();
        showPage(1);
        // The recursive call acts on the current page, so it must come after showPage.
        if (pack_->AllSchoolsMatched()) Next();
        return;
    case 1:
        // The automatic comparison runs once per package. A pair the user has undone is therefore
        // not made again when he goes back and returns. The flag stays false after a failure, so
        // the next attempt repeats the comparison.
        if (!FacultiesCompared) {
            FacultiesCompared = guarded([&] { pack_->AutoPairFaculties(); });
        }
        loadFacultiesPage();
        showPage(2);
        if (pack_->UnpairedFaculties().isEmpty()) Next();
        return;
    case 2:
        if (!SpecsCompared) {
            SpecsCompared = guarded([&] { pack_->AutoPairSpecs(); });
        }
        loadSpecsPage();
        showPage(3);
        // The transfer ends in done, which closes the wizard and drops pack_, so nothing may use
        // the package after this call.
        if (pack_->UnpairedSpecs().isEmpty()) ImportPackage();
        return;
    case 3: ImportPackage(); return;
    default: return;
    }
}

void TfmImportOld::Back() {
    const int page = pcPages->currentIndex();
    if (page == 0) return;
    btnNext->setEnabled(true);
    // If no faculty pairs exist, page 2 would have nothing to show and is skipped. Page 3 then
    // leads to 1, but to 2 when there are pairs; otherwise the step is one page back.
    const int to = page == 3 && pack_ && pack_->FacultyPairs().isEmpty() ? 1 : page - 1;
    // The preview does not depend on the pairs, so going back to page 0 reloads nothing.
    if (to == 1) loadSchoolsPage();
    if (to == 2) loadFacultiesPage();
    pcPages->setCurrentIndex(to);
    btnBack->setVisible(to != 0);
    // The loaders call CheckButtons while the page being left is still current. Leaving page 2
    // with unpaired faculties would thus keep Next disabled on page 1, although that page is
    // complete.
    btnNext->setEnabled(true);
}

void TfmImportOld::PairSchools() {
    const int r = currentRow(gridPackSchools, packSchools_);
    // The registry side comes from the query's current row, which the selection handler set in
    // StartOldImport keeps equal to the grid's.
    const auto registry = qryRegistry ? qryRegistry->current() : std::nullopt;
    if (r < 0 || !registry) return;
    guarded([&] { pack_->PairSchools(packSchools_[r], *registry); });
    loadSchoolsPage();
}

// `rows` must be the list that `g` was last filled from, since the RowId is taken from it by row
// number. The callers reload their page afterwards, because the lists still contain the removed
// pair.
void TfmImportOld::unpair(const char* table, QTableWidget* g, const QList<QSqlRecord>& rows) {
    const int r = currentRow(g, rows);
    if (r < 0) return;
    guarded([&] { pack_->Unpair(QString::fromLatin1(table), rows[r].value("RowId").toLongLong()); });
}

void TfmImportOld::UnpairSchools() {
    unpair("SCHOOL1", gridSchoolPairs, schoolPairs_);
    loadSchoolsPage();
}

void TfmImportOld::PairFaculties() {
    // Both grids need a current row; the registry one already lists only faculties of the paired
    // institution.
    const int p = currentRow(gridPackFaculties, packFaculties_), l = currentRow(gridLocalFaculties, localFaculties_);
    if (p < 0 || l < 0) return;
    guarded([&] { pack_->PairFaculties(packFaculties_[p], localFaculties_[l]); });
    loadFacultiesPage();
}

// Needs only the package's faculty, so it works when the lower grid is empty.
void TfmImportOld::TakeFaculty() {
    const int p = currentRow(gridPackFaculties, packFaculties_);
    if (p < 0) return;
    guarded([&] { pack_->TakeFaculty(packFaculties_[p]); });
    loadFacultiesPage();
}

void TfmImportOld::UnpairFaculties() {
    unpair("CompFac", gridFacultyPairs, facultyPairs_);
    loadFacultiesPage();
}

void TfmImportOld::PairSpec() {
    const auto* item = lbPackSpecs->currentItem();
    if (!item) return;
    QString code, name;
    // A ChooseSpec function set from outside replaces the picker dialog. In both cases false means
    // that nothing was chosen, and the pairing is left as it was.
    const bool chosen = ChooseSpec ? ChooseSpec(this, code, name) : defaultChooseSpec(this, code, name);
    if (!chosen) return;
    guarded([&] { pack_->PairSpec(item->text(), code, name); });
    loadSpecsPage();
}

void TfmImportOld::TakeSpec() {
    const auto* item = lbPackSpecs->currentItem();
    if (!item) return;
    // No picker is involved: the package gets only the speciality's own text.
    guarded([&] { pack_->TakeSpec(item->text()); });
    loadSpecsPage();
}

void TfmImportOld::UnpairSpec() {
    unpair("CompSpec", gridSpecPairs, specPairs_);
    loadSpecsPage();
}

void TfmImportOld::ImportPackage() {
    if (!pack_) return;
    // A click on one of these buttons during the transfer could close the wizard and drop the
    // package still being read.
    for (QPushButton* b : {btnCancel, btnBack, btnNext}) b->setEnabled(false);
    // Works on a copy, so that filling in this window as the parent does not change TransferUi for
    // later runs.
    OldImportUi ui = TransferUi;
    if (!ui.parent) ui.parent = this;
    // The qualified name selects the free function; the bare name would find this method and call
    // it again.
    ImportDone = kv::exchange::imports::ImportPackage(*pack_, ui);
    // The window is reused, and nothing else switches the cancel button back on, so without this
    // it would stay disabled in the next run.
    for (QPushButton* b : {btnCancel, btnBack, btnNext}) b->setEnabled(true);
    // A failed transfer closes the wizard as well, only with the rejected result.
    done(ImportDone ? QDialog::Accepted : QDialog::Rejected);
}

void TfmImportOld::done(int result) {
    // The lists and the work database go; the pair tables stay in the folder until it is emptied.
    if (qryRegistry) qryRegistry->close();
    if (registryModel_) registryModel_->reload();
    // The filter is dropped together with its button state, so the next run starts with the whole
    // registry list.
    ZakladFilter.reset();
    if (btnNoFilter) btnNoFilter->setEnabled(false);
    pack_.reset();
    QDialog::done(result);
}

// The window is created on the first call and not at program load, because a widget needs a
// running QApplication.
TfmImportOld& ImportOldWizard() {
    if (!g_wizard) g_wizard = new TfmImportOld;
    return *g_wizard;
}

void RegisterImportOld() {
    auto& hooks = kv::core::startupHooks();
    // Calling this entry creates the wizard as a side effect of asking for its title.
    hooks.longLivedWindows.push_back({QStringLiteral("TfmImportOld"), [] { return ImportOldWizard().windowTitle(); }});
    // The destructor resets g_wizard, and deleting a null pointer does nothing, so the hook also
    // works if the window was never made or is already gone.
    hooks.shutdown.push_back([] { delete g_wizard; });
}

} // namespace kv::exchange::imports
