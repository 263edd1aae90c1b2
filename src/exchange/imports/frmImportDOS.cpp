/*
 * Brings a DOS package into the registry through a three-page wizard: a preview, the pairing of
 * schools and faculties, and the pairing of specialities. StartDOSImport reads the package into
 * Data, fills the working tables in Work from it and runs the dialog; importdata then hands Data
 * and the pairs from Work to TransferDosData. Each pairing page shows an unpaired and a paired
 * list, which are queries over one working table split by whether the registry code is null, so a
 * pairing moves a row from one list to the other when both are reopened. The grids drive the
 * queries through follow, and the match and unmatch methods read the queries, not the grids. A
 * school with faculties also passes through TfmImportFaculty, which works on the same Work tables.
 * Both windows live until shutdown, so Prepare and Release must bring the wizard back to a clean
 * state around each run.
 */
#include "exchange/imports/frmImportDOS.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/startup.h"
#include "core/util.h"
#include "hierarchy/schoolfilter.h"
#include "hierarchy/zakladrekv.h"
#include "requests/broadcasts.h"
#include "requests/frmSelectSpec.h"
#include "requests/window/listquerymodel.h"
#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kv::exchange::imports {

// Both pointers stay null until the hooks of RegisterDosImport, or ImportDosWindow, create the
// windows. matchSchool checks fmImportFaculty for null before it uses it.
TfmImportDOS* fmImportDOS = nullptr;
TfmImportFaculty* fmImportFaculty = nullptr;

namespace {

using kv::db::ListQuery;
using kv::requests::GridColumn;
using kv::requests::ListQueryModel;

// Shown by StartDOSImport for whatever Prepare throws; the text of the exception itself doesn't
// reach the user there.
const QString kPackageError = QStringLiteral("Помилка обробки пакету!");
const QString kNoData = QStringLiteral("Дані відсутні");

// Ties the wait cursor to a scope, so that it goes away on an exception too. Qt keeps override
// cursors on a stack, hence each set needs exactly one restore.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Common look of the query grids and the preview grids: one whole row at a time, no editing in
// place. The single row selection matters, since the rest of the code takes the grid's current row
// as the chosen record.
template <typename Grid>
void setupGrid(Grid* grid, const QString& name) {
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // Row height follows the font, so a larger system font doesn't cut the text: a font 16 pixels
    // high gives rows of 24.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setWordWrap(false);
}

// The model is set before anything else touches the grid, because setModel gives the view a new
// selection model, and follow connects to the one it finds at that moment.
QTableView* makeGrid(QWidget* parent, ListQueryModel* model, const QString& name) {
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    setupGrid(grid, name);
    return grid;
}

// Starts with no rows; the showDos... methods set the row count and then fill the cells.
QTableWidget* makePreviewGrid(QWidget* parent, const QString& name, const QStringList& titles) {
    auto* grid = new QTableWidget(0, int(titles.size()), parent);
    grid->setHorizontalHeaderLabels(titles);
    setupGrid(grid, name);
    return grid;
}

// Columns as wide as their texts, within bounds, so that every column keeps a readable width.
void fitColumns(QTableView* grid) {
    // A column whose texts need 40 pixels gets 90, one that needs 600 gets 280. The last column
    // may still end up wider, as setupGrid lets it stretch to the edge.
    grid->resizeColumnsToContents();
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        grid->setColumnWidth(c, std::clamp(grid->columnWidth(c), 90, 280));
}

// The row must exist already, so callers set the row count first. The grid takes ownership of each
// item and deletes the one it replaces.
void fillRow(QTableWidget* grid, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) grid->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Reopens a list and puts its grid on the query's row.
void reopen(ListQuery& q, ListQueryModel* model, QTableView* grid) {
    // Unlike reopenOn, this doesn't try to keep the old position: the grid goes to whatever row
    // the query reports after opening, and to none if the list is empty.
    if (q.isOpen()) q.close();
    q.open();
    model->reload();
    fitColumns(grid);
    if (q.currentIndex() >= 0) grid->selectRow(q.currentIndex());
}

// Reopens a list on the row `locate` finds, else on the row it stood on (or the last, when that
// one went).
void reopenOn(ListQuery& q, ListQueryModel* model, QTableView* grid, const std::function<bool(ListQuery&)>& locate = {}) {
    // The position is read before open, which may move it. If the list stood on index 4 and four
    // rows remain, min(4, 3) puts it on the last one; if index 4 still exists, the row that moved
    // up into the gap becomes current, so the user can go on pairing from the same place.
    const int was = q.currentIndex();
    q.open();
    if (!locate || !locate(q))
        if (was >= 0 && q.rowCount() > 0) q.setCurrentIndex(std::min(was, q.rowCount() - 1));
    // The model is reloaded before a row is selected, since selectRow needs the new rows to be
    // there. An empty list leaves the grid without a selection.
    model->reload();
    fitColumns(grid);
    if (q.currentIndex() >= 0) grid->selectRow(q.currentIndex());
}

// The query stands on the row the grid stands on; `changed` follows each move.
void follow(ListQuery& q, QTableView* grid, std::function<void()> changed = {}) {
    // The query is captured by reference and must outlive the connection, which ends with the grid
    // because the grid is its context object. Call this after the grid has its model, and don't
    // give the grid another model later: the connection belongs to the present selection model.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
                     [&q, changed = std::move(changed)](const QModelIndex& i) {
                         // An invalid index, sent when the current row disappears, leaves the
                         // query where it was. The row count check keeps the query from being
                         // moved past its end when the grid and the query differ for a moment.
                         if (i.isValid() && i.row() < q.rowCount()) q.setCurrentIndex(i.row());
                         // Runs after the query has moved, so that the callback can read
                         // q.current() for the new row, and runs for an invalid index too.
                         if (changed) changed();
                     });
}

bool locateKey(ListQuery& q, const DosKey& key) {
    // Plain search through the loaded rows, since the key is made of two fields. When nothing
    // matches, the position stays untouched and reopenOn falls back to the old index.
    for (int i = 0; i < q.rowCount(); ++i)
        if (q.row(i).value(QStringLiteral("Parent")).toString() == key.first &&
            q.row(i).value(QStringLiteral("Child")).toInt() == key.second) {
            q.setCurrentIndex(i);
            return true;
        }
    return false;
}

std::function<bool(ListQuery&)> onKey(const std::optional<DosKey>& key) {
    // No key gives an empty function, which reopenOn takes as "keep the position". Otherwise the
    // key is copied into the closure, so it doesn't depend on the caller's variable.
    if (!key) return {};
    return [k = *key](ListQuery& q) { return locateKey(q, k); };
}

std::optional<DosKey> keyOf(const ListQuery& q) {
    // The key is a copy of the values, so it stays usable after the list is reopened and the row
    // has left it. matchSchool and unmatchSchool rely on that.
    const auto r = q.current();
    if (!r) return std::nullopt;
    return DosKey{r->value(QStringLiteral("Parent")).toString(), r->value(QStringLiteral("Child")).toInt()};
}

QPlainTextEdit* makeNote(QWidget* parent, const QStringList& lines) {
    auto* note = new QPlainTextEdit(parent);
    note->setReadOnly(true);
    // The pieces are joined with nothing between them, so each piece but the last must bring its
    // own trailing space.
    note->setPlainText(lines.join(QString()));
    note->setMaximumHeight(64);
    return note;
}

QGroupBox* group(const QString& title, QWidget* content, QWidget* top = nullptr, QWidget* bottom = nullptr) {
    // The box has no parent yet; it gets one when the caller adds it to a layout or a splitter.
    // The layout likewise takes over the widgets passed in, whatever parent they were created
    // with.
    auto* box = new QGroupBox(title);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(4, 4, 4, 4);
    if (top) l->addWidget(top);
    // The content takes all the spare height; the widgets above and below keep their natural size.
    l->addWidget(content, 1);
    if (bottom) l->addWidget(bottom);
    return box;
}

// A null value or a name the record doesn't have gives an empty text. That lets callers pass the
// empty record that registrySchool returns for an unknown school.
QString field(const QSqlRecord& r, const char* name) { return r.value(QLatin1String(name)).toString(); }

// Column shown straight from the query's field; the empty third member means there is nothing to
// compute.
GridColumn stored(const char* fieldName, const QString& title) { return {QLatin1String(fieldName), title, {}, {}}; }
// Column whose text is computed from the whole row by calc. The name need not exist in the query,
// as with RegFaculty or SpecName.
GridColumn calculated(const char* name, const QString& title, std::function<QString(const QSqlRecord&)> calc) {
    return {QLatin1String(name), title, std::move(calc), {}};
}

QString facultyName(const QSqlRecord& r) {
    // Both codes are needed, because the faculty is looked up within its school. A row that lacks
    // either one shows an empty cell.
    if (r.isNull(QStringLiteral("Faculty_id")) || r.isNull(QStringLiteral("school_id"))) return {};
    return kv::core::GetFacultyName(field(r, "school_id"), field(r, "Faculty_id"));
}

} // namespace

// ------------------------------------------------------------------ the faculty dialog

TfmImportFaculty::TfmImportFaculty(kv::core::TdmData& dm, DosWorkTables& work, QWidget* parent)
    : QDialog(parent),
      qrFaculty(dm.dbKVELOR,
                {QStringLiteral("select * from Faculty where History='0' and School_id=:School_id"),
                 QStringLiteral("order by Fname collate CP1251")},
                QStringLiteral("qrFaculty")),
      qrUnmatched(work.Db(),
                  {QStringLiteral("select * from dosfac where Parent=:Parent and Faculty_id is null"),
                   QStringLiteral("order by Faculty_name collate CP1251")},
                  QStringLiteral("qrUnmatched")),
      qrMatched(work.Db(),
                {QStringLiteral("select * from dosfac where Parent=:Parent and Faculty_id is not null"),
                 QStringLiteral("order by Faculty_name collate CP1251")},
                QStringLiteral("qrMatched")),
      work_(work) {
    // The queries are only described here and none is opened. Their Parent and School_id
    // parameters depend on the school being paired and are filled in by LoadFac before each
    // showing.
    setObjectName(QStringLiteral("fmImportFaculty"));
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    lblNote = new QLabel(QStringLiteral("Увага! Дані навчальні заклади мають факультети, їх також необхідно співставити"), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setStyleSheet(QStringLiteral("color: red"));
    lblNote->setWordWrap(true);
    layout->addWidget(lblNote);

    // The two lists to be paired share one box: the package's faculties on top, the registry's
    // faculties of the chosen school below, with the match button between them.
    unmatchedModel_ = new ListQueryModel(qrUnmatched, this);
    unmatchedModel_->setColumns({stored("Faculty_name", QStringLiteral("Назва факультету з пакету"))});
    gridUnmatched = makeGrid(this, unmatchedModel_, QStringLiteral("gridUnmatched"));
    facultyModel_ = new ListQueryModel(qrFaculty, this);
    facultyModel_->setColumns({stored("Fname", QStringLiteral("Назва факультету з реєстру"))});
    gridFaculty = makeGrid(this, facultyModel_, QStringLiteral("gridFaculty"));
    btnMatch = new QPushButton(QStringLiteral("Співставити факультети"), this);
    btnMatch->setObjectName(QStringLiteral("btnMatch"));
    auto* unmatchedBox = new QGroupBox(QStringLiteral("Неспівставлені факультети"), this);
    auto* ub = new QVBoxLayout(unmatchedBox);
    ub->addWidget(gridUnmatched, 1);
    ub->addWidget(btnMatch, 0, Qt::AlignHCenter);
    ub->addWidget(gridFaculty, 1);
    layout->addWidget(unmatchedBox, 2);

    // The paired list reads the working table alone; the registry name in its second column comes
    // from facultyName, through the codes stored with the pair.
    matchedModel_ = new ListQueryModel(qrMatched, this);
    matchedModel_->setColumns({stored("Faculty_name", QStringLiteral("Назва факультету з пакету")),
                               calculated("RegFaculty", QStringLiteral("Назва факультету з реєстру"), facultyName)});
    gridMatched = makeGrid(this, matchedModel_, QStringLiteral("gridMatched"));
    gridMatched->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    btnUnmatch = new QPushButton(QStringLiteral("Скасувати співставлення"), this);
    btnUnmatch->setObjectName(QStringLiteral("btnUnmatch"));
    layout->addWidget(group(QStringLiteral("Співставлені факультети"), gridMatched, nullptr, btnUnmatch), 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(560, 560);

    // Without these links the buttons would act on the wrong record: matchFaculty and
    // unmatchFaculty ask the queries for the current row, not the grids.
    follow(qrUnmatched, gridUnmatched);
    follow(qrFaculty, gridFaculty);
    follow(qrMatched, gridMatched);
    connect(btnMatch, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { matchFaculty(); }); });
    connect(btnUnmatch, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { unmatchFaculty(); }); });
    // Leaving by this button is what keeps the pairs. The other one ends in reject and so in done
    // with another result, which undoes them.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmImportFaculty::~TfmImportFaculty() = default;

void TfmImportFaculty::LoadFac() {
    // ParentCode and SchoolIdText must be set by the caller before this, as matchSchool does. Both
    // working lists are limited to the faculties of that one package school, and the registry list
    // to the registry school picked for it.
    qrUnmatched.setParam(QStringLiteral("Parent"), ParentCode);
    qrMatched.setParam(QStringLiteral("Parent"), ParentCode);
    qrFaculty.setParam(QStringLiteral("School_id"), SchoolIdText.toInt());
    // The two working lists have to be closed here, because reload goes through reopenOn, which
    // doesn't close a query by itself, and the new parameters are meant for a fresh opening.
    qrUnmatched.close();
    qrMatched.close();
    qrFaculty.close();
    reopen(qrFaculty, facultyModel_, gridFaculty);
    reload();
}

void TfmImportFaculty::reload(const std::optional<int>& unmatchedChild, const std::optional<int>& matchedChild) {
    // Turns an optional Child number into a locate function for reopenOn. Child alone is enough to
    // find the row here, since both lists hold faculties of a single Parent.
    auto onChild = [](const std::optional<int>& child) -> std::function<bool(ListQuery&)> {
        if (!child) return {};
        return [c = *child](ListQuery& q) { return q.locate(QStringLiteral("Child"), c); };
    };
    // Both lists are reopened after each change, as a row that left one has to appear in the
    // other. The one that received the row is put on it; the other keeps its place.
    reopenOn(qrUnmatched, unmatchedModel_, gridUnmatched, onChild(unmatchedChild));
    reopenOn(qrMatched, matchedModel_, gridMatched, onChild(matchedChild));
    // The dialog can be accepted once no faculty of the school is left unpaired. With two unpaired
    // faculties the match button works and this one doesn't; after the second pairing they swap.
    btnOk->setEnabled(qrUnmatched.isEmpty());
    btnMatch->setEnabled(!btnOk->isEnabled());
    btnUnmatch->setEnabled(!qrMatched.isEmpty());
}

void TfmImportFaculty::matchFaculty() {
    // Both rows are read before the tables change, since reload replaces the rows. Nothing happens
    // unless both lists have a current row, for instance when the registry school has no
    // faculties.
    const auto faculty = qrUnmatched.current();
    const auto registry = qrFaculty.current();
    if (!faculty || !registry) return;
    const int child = faculty->value(QStringLiteral("Child")).toInt();
    work_.MatchFaculty({field(*faculty, "Parent"), child}, SchoolIdText.toInt(), field(*registry, "Faculty_id"));
    // The paired list moves to the new pair, while the unpaired one stays at the same index, which
    // now holds the next faculty.
    reload(std::nullopt, child);
}

void TfmImportFaculty::unmatchFaculty() {
    // Mirror of matchFaculty: the row goes back to the unpaired list, which is then put on it, so
    // the faculty can be paired again at once.
    const auto faculty = qrMatched.current();
    if (!faculty) return;
    const int child = faculty->value(QStringLiteral("Child")).toInt();
    work_.UnmatchFaculty({field(*faculty, "Parent"), child});
    reload(child, std::nullopt);
}

void TfmImportFaculty::done(int result) {
    // A dialog left in any way but "Добре" leaves none of its faculties paired.
    if (result != QDialog::Accepted && work_.IsOpen())
        kv::sys::runCommand(this, [this] { work_.UnmatchFacultiesOf(ParentCode); });
    QDialog::done(result);
}

void TfmImportFaculty::hideEvent(QHideEvent* event) {
    // The dialog object outlives each showing, so its lists are closed whenever it is hidden. The
    // models are reloaded afterwards to keep the grids from showing rows of closed queries;
    // LoadFac opens everything again.
    qrUnmatched.close();
    qrMatched.close();
    qrFaculty.close();
    unmatchedModel_->reload();
    matchedModel_->reload();
    facultyModel_->reload();
    QDialog::hideEvent(event);
}

// ------------------------------------------------------------------ the wizard

TfmImportDOS::TfmImportDOS(kv::core::TdmData& dm, QWidget* parent)
    : QDialog(parent),
      qrZaklad(dm.dbKVELOR,
               {QStringLiteral("select * from School where History='0'"), QString(),
                QStringLiteral("order by Local_name collate CP1251")},
               QStringLiteral("qrZaklad")),
      qrUnmatched(Work.Db(),
                  {QStringLiteral("select * from dosnd where school_id is null"),
                   QStringLiteral("order by School_name collate CP1251")},
                  QStringLiteral("qrUnmatched")),
      qrMatched(Work.Db(),
                {QStringLiteral("select * from dosnd where school_id is not null"),
                 QStringLiteral("order by School_name collate CP1251")},
                QStringLiteral("qrMatched")),
      qrMatchedFaculty(Work.Db(),
                       {QStringLiteral("select * from dosfac where Faculty_id is not null and Parent=:Parent"),
                        QStringLiteral("order by Faculty_name collate CP1251")},
                       QStringLiteral("qrMatchedFaculty")),
      qrSpec(Work.Db(),
             {QStringLiteral("select * from OldSpec where Speciality_id is null"), QStringLiteral("order by Speciality collate CP1251")},
             QStringLiteral("qrSpec")),
      qrMatchedSpec(Work.Db(),
                    {QStringLiteral("select * from OldSpec where Speciality_id is not null"),
                     QStringLiteral("order by Speciality collate CP1251")},
                    QStringLiteral("qrMatchedSpec")),
      dm_(dm) {
    // Five of the queries take Work.Db() in their initialisers. Members are built in the order of
    // their declaration, so Work has to be declared before them in the class.
    setObjectName(QStringLiteral("fmImportDOS"));
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    pcPages = new QStackedWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    layout->addWidget(pcPages, 1);
    // The order of the pages fixes the numbers that next, back and CheckEnableNext switch on: 0 is
    // the preview, 1 the schools, 2 the specialities.
    for (int i = 0; i < 3; ++i) pcPages->addWidget(new QWidget(pcPages));
    buildPreview(pcPages->widget(0));
    buildSchools(pcPages->widget(1));
    buildSpecialities(pcPages->widget(2));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnBack = new QPushButton(QStringLiteral("< Назад"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnNext = new QPushButton(QStringLiteral("Далі >"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(980, 760);

    // The same button leads from page to page and, at the end, starts the transfer; next decides
    // which by the current page.
    connect(btnNext, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { next(); }); });
    connect(btnBack, &QPushButton::clicked, this, [this] { back(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmImportDOS::~TfmImportDOS() = default;

void TfmImportDOS::buildPreview(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, page);
    layout->addWidget(splitter);
    gridDosZaklad = makePreviewGrid(page, QStringLiteral("gridDosZaklad"),
                                    {QStringLiteral("Назва навчального закладу"), QStringLiteral("Регіон"), QStringLiteral("Район"),
                                     QStringLiteral("Пост нач."), QStringLiteral("ПІБ начальника навчального закладу")});
    gridDosFaculty = makePreviewGrid(page, QStringLiteral("gridDosFaculty"), {QStringLiteral("Назва факультету")});
    gridDosRequest = makePreviewGrid(page, QStringLiteral("gridDosRequest"),
                                     {QStringLiteral("Дата випуску"), QStringLiteral("Освітньо-кваліфікаційний рівень"),
                                      QStringLiteral("Спеціальність"), QStringLiteral("Кваліфікація"), QStringLiteral("Примітка"),
                                      QStringLiteral("Тип друку"), QStringLiteral("Рік випуску")});
    gridDosAnketa = makePreviewGrid(page, QStringLiteral("gridDosAnketa"),
                                    {QStringLiteral("Прізвище, ім'я та по-батькові"), QStringLiteral("Дата нар."),
                                     QStringLiteral("Відзнака"), QStringLiteral("Документ, що засвідчує особу"),
                                     QStringLiteral("Стать"), QStringLiteral("Податк. номер")});
    lblDosZaklad = new QLabel(page);
    lblDosZaklad->setObjectName(QStringLiteral("lblDosZaklad"));
    lblDosRequest = new QLabel(page);
    lblDosRequest->setObjectName(QStringLiteral("lblDosRequest"));
    lblDosAnketa = new QLabel(page);
    lblDosAnketa->setObjectName(QStringLiteral("lblDosAnketa"));
    gbDosZaklad = group(QStringLiteral("Навчальні заклади"), gridDosZaklad, lblDosZaklad);
    gbDosFaculty = group(QStringLiteral("Факультети виділеного навчального закладу (якщо є)"), gridDosFaculty);
    gbDosRequest = group(QStringLiteral("Заявки виділеного навчального закладу (факультету)"), gridDosRequest, lblDosRequest);
    gbDosAnketa = group(QStringLiteral("Анкети виділеної заявки"), gridDosAnketa, lblDosAnketa);
    for (QGroupBox* g : {gbDosZaklad, gbDosFaculty, gbDosRequest, gbDosAnketa}) splitter->addWidget(g);

    // The four preview grids form a chain: a move in one refills the next, which refills the one
    // after it. A new school therefore renews faculties, requests and persons in turn.
    connect(gridDosZaklad->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDosFaculties(); });
    connect(gridDosFaculty->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDosRequests(); });
    connect(gridDosRequest->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDosPersons(); });
    // The last grid has nothing below it, so a move there changes just the caption. Rows count
    // from 0, the caption from 1; an invalid index has row -1 and gives 0.
    connect(gridDosAnketa->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        lblDosAnketa->setText(kv::core::AnketaCountCaption(i.row() + 1, gridDosAnketa->rowCount()));
    });
}

void TfmImportDOS::buildSchools(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    memZakladNote = makeNote(page, {QStringLiteral("Увага! Для того, щоб імпортувати дані, необхідно співставити для кожного навчального закладу та "),
                                    QStringLiteral("факультету їх відповідник з Державного реєстру навчальних закладів. Тільки виконавши дану операцію "),
                                    QStringLiteral("для всіх навчальних закладів та факультетів у пакеті, Ви зможете здійснити імпорт.")});
    memZakladNote->setObjectName(QStringLiteral("memZakladNote"));
    layout->addWidget(memZakladNote);

    // Shared by several columns of this page. The names are looked up through the caches of
    // regionName and districtName, because a grid asks for its cell texts again and again.
    auto regionOf = [this](const QSqlRecord& r) { return regionName(field(r, "Region_id")); };
    auto districtOf = [this](const QSqlRecord& r) { return districtName(field(r, "District_id")); };
    unmatchedModel_ = new ListQueryModel(qrUnmatched, this);
    unmatchedModel_->setColumns({stored("School_name", QStringLiteral("Назва навчального закладу")),
                                 calculated("RegionName", QStringLiteral("Регіон"), regionOf),
                                 calculated("DistrictName", QStringLiteral("Район"), districtOf),
                                 stored("Dir_post", QStringLiteral("Посада начальника"))});
    gridUnmatched = makeGrid(page, unmatchedModel_, QStringLiteral("gridUnmatched"));

    zakladModel_ = new ListQueryModel(qrZaklad, this);
    zakladModel_->setColumns({stored("Nname", QStringLiteral("Назва навчального закладу")),
                              calculated("RegionName", QStringLiteral("Регіон"), regionOf),
                              calculated("DistrictName", QStringLiteral("Район"), districtOf),
                              stored("Dir_post", QStringLiteral("Посада начальника")),
                              stored("Dir_pib", QStringLiteral("Прізвище, ім'я та по-батькові начальника"))});
    gridZaklad = makeGrid(page, zakladModel_, QStringLiteral("gridZaklad"));
    memZaklad = new QPlainTextEdit(page);
    memZaklad->setObjectName(QStringLiteral("memZaklad"));
    memZaklad->setReadOnly(true);
    // The two buttons are created together and returned as a pair; btnNoFilter is also handed to
    // the filter functions below along with the query.
    std::tie(btnFilter, btnNoFilter) = kv::hierarchy::MakeFilterButtons(page);
    btnFilter->setToolTip(QStringLiteral("Фільтрувати навчальні заклади"));
    btnNoFilter->setToolTip(QStringLiteral("Зняти фільтр"));
    btnMatch = new QPushButton(QStringLiteral("Співставити заклади"), page);
    btnMatch->setObjectName(QStringLiteral("btnMatch"));

    auto* lists = new QSplitter(Qt::Vertical, page);
    lists->addWidget(group(QStringLiteral("Навчальні заклади з пакету, що імпортується"), gridUnmatched));
    auto* registry = new QWidget;
    auto* rl = new QHBoxLayout(registry);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* filterButtons = new QVBoxLayout;
    filterButtons->addWidget(btnFilter);
    filterButtons->addWidget(btnNoFilter);
    filterButtons->addStretch(1);
    rl->addLayout(filterButtons);
    rl->addWidget(gridZaklad, 3);
    rl->addWidget(memZaklad, 1);
    lists->addWidget(group(QStringLiteral("Навчальні заклади з реєстру"), registry, nullptr, btnMatch));

    matchedModel_ = new ListQueryModel(qrMatched, this);
    // Makes a column function that shows one field of the paired registry school. It keeps the
    // bare name pointer, so it must be called with string literals, as it is below, or the pointer
    // could dangle.
    auto reg = [this](const char* name) {
        return [this, name](const QSqlRecord& r) {
            return field(registrySchool(r.value(QStringLiteral("school_id")).toInt()), name);
        };
    };
    // Package and registry values stand side by side so that the user can check a pair. The
    // registry ones come from registrySchool, which asks the database once per school however many
    // columns use it.
    matchedModel_->setColumns(
        {stored("School_name", QStringLiteral("Назва НЗ з пакету")),
         calculated("RegName", QStringLiteral("Назва НЗ з реєстру"), reg("Nname")),
         stored("Region_id", QStringLiteral("Регіон НЗ з пакету")),
         calculated("RegRegion", QStringLiteral("Назва регіону НЗ з реєстру"),
                    [this](const QSqlRecord& r) { return regionName(field(registrySchool(r.value(QStringLiteral("school_id")).toInt()), "Region_id")); }),
         calculated("DistrictName", QStringLiteral("Назва району НЗ з пакету"), districtOf),
         calculated("RegDistrict", QStringLiteral("Назва району НЗ з реєстру"),
                    [this](const QSqlRecord& r) { return districtName(field(registrySchool(r.value(QStringLiteral("school_id")).toInt()), "District_id")); }),
         stored("Dir_post", QStringLiteral("Посада нач. з пакету")),
         calculated("RegPost", QStringLiteral("Посада нач. з реєстру"), reg("Dir_post")),
         stored("Dir_pib", QStringLiteral("ПІБ начальника НЗ з пакету")),
         calculated("RegPib", QStringLiteral("ПІБ начальника НЗ з реєстру"), reg("Dir_pib"))});
    gridMatched = makeGrid(page, matchedModel_, QStringLiteral("gridMatched"));
    matchedFacultyModel_ = new ListQueryModel(qrMatchedFaculty, this);
    matchedFacultyModel_->setColumns({stored("Faculty_name", QStringLiteral("Назва факультету з пакету")),
                                      calculated("RegFaculty", QStringLiteral("Назва факультету з реєстру"), facultyName)});
    gridMatchedFaculty = makeGrid(page, matchedFacultyModel_, QStringLiteral("gridMatchedFaculty"));
    gridMatchedFaculty->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    lblFaculty = new QLabel(QStringLiteral("Факультети"), page);
    btnUnmatch = new QPushButton(QStringLiteral("Скасувати співставлення"), page);
    btnUnmatch->setObjectName(QStringLiteral("btnUnmatch"));
    auto* matched = new QWidget;
    auto* ml = new QVBoxLayout(matched);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(gridMatched, 2);
    ml->addWidget(lblFaculty);
    ml->addWidget(gridMatchedFaculty, 1);
    ml->addWidget(btnUnmatch, 0, Qt::AlignLeft);
    lists->addWidget(group(QStringLiteral("Співставлені навчальні заклади"), matched));
    layout->addWidget(lists, 1);

    follow(qrUnmatched, gridUnmatched);
    // The text panel beside the registry list follows its current row and is emptied when there is
    // none.
    follow(qrZaklad, gridZaklad, [this] {
        const auto r = qrZaklad.current();
        memZaklad->setPlainText(r ? kv::hierarchy::ZakladRekvText(*r) : QString());
    });
    // The faculties under the paired list belong to its current school, so each move there reopens
    // them with another Parent.
    follow(qrMatched, gridMatched, [this] { reloadMatchedFaculty(); });
    follow(qrMatchedFaculty, gridMatchedFaculty);
    connect(btnFilter, &QToolButton::clicked, this, [this] {
        // The list is reloaded only when the filter function reports true; otherwise the present
        // rows and position stay as they are.
        if (kv::hierarchy::ChooseSchoolFilter(this, ZakladFilter, qrZaklad, 1, btnNoFilter)) reloadZaklad();
    });
    connect(btnNoFilter, &QToolButton::clicked, this, [this] {
        kv::hierarchy::RemoveSchoolFilter(ZakladFilter, qrZaklad, 1, btnNoFilter);
        reloadZaklad();
    });
    connect(btnMatch, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { matchSchool(); }); });
    connect(btnUnmatch, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { unmatchSchool(); }); });
}

void TfmImportDOS::buildSpecialities(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    memSpecNote = makeNote(page, {QStringLiteral("Увага! Для того, щоб імпортувати дані, необхідно співставити для кожної спеціальности у заявках її відповідник з "),
                                  QStringLiteral("довідника спеціальностей. Тільки виконавши дану операцію для всіх спеціальностей, Ви зможете здійснити "),
                                  QStringLiteral("імпорт.")});
    memSpecNote->setObjectName(QStringLiteral("memSpecNote"));
    layout->addWidget(memSpecNote);
    specModel_ = new ListQueryModel(qrSpec, this);
    specModel_->setColumns({stored("Speciality", QStringLiteral("Спеціальність з пакета"))});
    gridSpec = makeGrid(page, specModel_, QStringLiteral("gridSpec"));
    btnMatchSpec = new QPushButton(QStringLiteral("Співставити спеціальність ..."), page);
    btnMatchSpec->setObjectName(QStringLiteral("btnMatchSpec"));
    // As with the schools, the working table keeps just the code of the paired speciality; its
    // name is looked up for display.
    matchedSpecModel_ = new ListQueryModel(qrMatchedSpec, this);
    matchedSpecModel_->setColumns(
        {stored("Speciality", QStringLiteral("Спеціальність з пакета")),
         calculated("SpecName", QStringLiteral("Спеціальність з довідника"),
                    [](const QSqlRecord& r) { return kv::core::SpecialityName(field(r, "Speciality_id")); })});
    gridMatchedSpec = makeGrid(page, matchedSpecModel_, QStringLiteral("gridMatchedSpec"));
    gridMatchedSpec->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    btnUnmatchSpec = new QPushButton(QStringLiteral("Скасувати співставлення"), page);
    btnUnmatchSpec->setObjectName(QStringLiteral("btnUnmatchSpec"));
    layout->addWidget(group(QStringLiteral("Перелік спеціальностей з пакету"), gridSpec, nullptr, btnMatchSpec), 1);
    layout->addWidget(group(QStringLiteral("Співставлені спеціальності"), gridMatchedSpec, nullptr, btnUnmatchSpec), 1);

    // matchSpec and unmatchSpec read the current row of these queries, so the queries have to
    // follow the grids.
    follow(qrSpec, gridSpec);
    follow(qrMatchedSpec, gridMatchedSpec);
    connect(btnMatchSpec, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { matchSpec(); }); });
    connect(btnUnmatchSpec, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { unmatchSpec(); }); });
}

// ---- look-ups

QString TfmImportDOS::regionName(const QString& code) {
    // An empty code gets an empty name without a query. Other codes are asked once and kept, with
    // an empty answer kept as well, until Release clears the cache.
    if (code.isEmpty()) return {};
    auto it = regions_.constFind(code);
    if (it == regions_.constEnd())
        it = regions_.insert(code, dm_.dbKVELOR.scalar(QStringLiteral("select REGION_NAME from Region where REGION_ID=:C"),
                                                       {{QStringLiteral("C"), code}}).toString());
    return *it;
}

QString TfmImportDOS::districtName(const QString& code) {
    // Works like regionName, with a cache of its own because region and district codes could
    // coincide.
    if (code.isEmpty()) return {};
    auto it = districts_.constFind(code);
    if (it == districts_.constEnd())
        it = districts_.insert(code, dm_.dbKVELOR.scalar(QStringLiteral("select DISTRICT_NAME from District where DISTRICT_ID=:C"),
                                                         {{QStringLiteral("C"), code}}).toString());
    return *it;
}

// The last row of the institution in key order.
QSqlRecord TfmImportDOS::registrySchool(int schoolId) {
    auto it = registry_.constFind(schoolId);
    if (it == registry_.constEnd()) {
        // A school may have several rows, of which the one with the latest School_date is taken.
        // There is no condition on History here, unlike in qrZaklad, so a paired school is found
        // even if its rows are all historical.
        QSqlQuery q = dm_.dbKVELOR.exec(QStringLiteral("select * from School where School_id=:S order by School_date desc limit 1"),
                                        {{QStringLiteral("S"), schoolId}});
        // A school that isn't found is cached as an empty record, whose fields read as empty
        // texts, so the query isn't repeated for each cell.
        it = registry_.insert(schoolId, q.next() ? q.record() : QSqlRecord());
    }
    return *it;
}

// ---- preparation and the run

void TfmImportDOS::Prepare(const QString& file) {
    // Starts from an empty state even if the last run ended halfway, and must come before the new
    // Data and Work are made, since it clears both.
    Release();
    // These buttons need resetting because importdata disables them and, after a successful
    // transfer, leaves them so. The window is used again for the next package.
    btnCancel->setEnabled(true);
    btnBack->setEnabled(true);
    pcPages->setCurrentIndex(0);
    btnBack->hide();
    btnNext->setEnabled(true);
    btnNoFilter->setEnabled(false);
    setEnabled(true);
    // Release leaves Result alone, so the outcome of a run can still be read after StartDOSImport
    // returns. It is cleared here, when the next run begins.
    Result = {};
    // The package is read first, as the working tables are filled from it. An exception from
    // either step goes to StartDOSImport.
    Data = DosData::Read(file);
    Work.Create(kv::core::ImportWorkDir, Data);
    // qrZaklad outlives the run, so its filter is rebuilt with no filter object, to match the
    // ZakladFilter that Release has just reset.
    kv::core::RebuildQueryFilter(0, qrZaklad, nullptr, 1);
    showDosSchools();
}

void TfmImportDOS::Release() {
    // The queries are closed before Work, because all but qrZaklad run on its database. The models
    // are reloaded next, so that no grid goes on showing rows of a closed query.
    for (ListQuery* q : {&qrZaklad, &qrUnmatched, &qrMatched, &qrMatchedFaculty, &qrSpec, &qrMatchedSpec}) q->close();
    for (ListQueryModel* m : {zakladModel_, unmatchedModel_, matchedModel_, matchedFacultyModel_, specModel_, matchedSpecModel_})
        m->reload();
    ZakladFilter.reset();
    Work.Close();
    // The long-lived window keeps no DOS data between runs.
    for (QTableWidget* g : {gridDosAnketa, gridDosRequest, gridDosFaculty, gridDosZaklad}) g->setRowCount(0);
    // These are pointers into Data, so they go before Data is replaced and would otherwise dangle.
    previewRequests_.clear();
    Data = DosData();
    regions_.clear();
    districts_.clear();
    registry_.clear();
}

bool TfmImportDOS::StartDOSImport(const QString& file) {
    try {
        // A failure here means that the dialog isn't shown at all: what was built so far is
        // released and the caller gets false.
        Prepare(file);
    } catch (...) {
        Release();
        kv::sys::showError(parentWidget(), kPackageError);
        return false;
    }
    const int result = exec();
    // Runs after the dialog whatever its outcome, so neither the package nor the working tables
    // stay behind.
    Release();
    // In this class accept is called in one place, at the end of importdata, so true means that
    // the transfer went through.
    return result == QDialog::Accepted;
}

int TfmImportDOS::Page() const { return pcPages->currentIndex(); }

void TfmImportDOS::closeEvent(QCloseEvent* event) {
    // importdata disables the whole window for the time of the transfer, and that state serves as
    // the "busy" mark here.
    if (!isEnabled()) {
        event->ignore();  // the transfer is running
        return;
    }
    QDialog::closeEvent(event);
}

// ---- page 0

const DosNode* TfmImportDOS::currentDosSchool() const {
    // Grid row and index in Data.schools are the same, because showDosSchools fills the rows in
    // that order. Without a current row the index is -1 and the result null. The pointer is good
    // until Data is replaced.
    const int row = gridDosZaklad->currentIndex().row();
    return row >= 0 && row < Data.schools.size() ? &Data.schools[row] : nullptr;
}

const DosNode* TfmImportDOS::currentDosFaculty() const {
    const DosNode* school = currentDosSchool();
    if (!school) return nullptr;
    // The list is local, but its elements are pointers to nodes, so the returned one outlives it.
    // The order must be the one showDosFaculties used to fill the grid.
    const auto facs = Data.FacultiesOf(*school);
    const int row = gridDosFaculty->currentIndex().row();
    return row >= 0 && row < facs.size() ? facs[row] : nullptr;
}

const DosNode* TfmImportDOS::currentDosRequest() const {
    // Goes by previewRequests_, which showDosRequests fills in step with the grid rows; sorting
    // the grid would break that match.
    const int row = gridDosRequest->currentIndex().row();
    return row >= 0 && row < previewRequests_.size() ? previewRequests_[row] : nullptr;
}

void TfmImportDOS::showDosSchools() {
    gridDosZaklad->setRowCount(int(Data.schools.size()));
    for (int i = 0; i < Data.schools.size(); ++i) {
        // One name string of the package holds several values, which the parser takes apart.
        // Region and district come out as codes and are turned into names for the grid.
        const DosSchoolName n = ParseDosSchoolName(Data.schools[i].name);
        fillRow(gridDosZaklad, i,
                {Data.schools[i].name.isEmpty() ? kNoData : n.name, regionName(n.regionId), districtName(n.districtId), n.headPost,
                 n.headPib});
    }
    fitColumns(gridDosZaklad);
    if (!Data.schools.isEmpty()) gridDosZaklad->selectRow(0);
    // Called outright besides the signal from selectRow, since an empty package selects nothing
    // and the grids below still have to be cleared.
    showDosFaculties();
}

void TfmImportDOS::showDosFaculties() {
    const DosNode* school = currentDosSchool();
    // With no current school the row is -1, so the caption gets 0 as its position.
    lblDosZaklad->setText(kv::core::SchoolCountCaption(gridDosZaklad->currentIndex().row() + 1, int(Data.schools.size())));
    const auto facs = school ? Data.FacultiesOf(*school) : QList<const DosNode*>();
    // Keeps the changes to this grid from calling showDosRequests through the selection signal
    // while the rows are half filled; it is called once at the end instead.
    QSignalBlocker block(gridDosFaculty->selectionModel());
    gridDosFaculty->setRowCount(int(facs.size()));
    // The name is cut to 80 characters for display; Data keeps it whole.
    for (int i = 0; i < facs.size(); ++i) fillRow(gridDosFaculty, i, {facs[i]->name.isEmpty() ? kNoData : facs[i]->name.left(80)});
    fitColumns(gridDosFaculty);
    if (!facs.isEmpty()) gridDosFaculty->selectRow(0);
    showDosRequests();
}

void TfmImportDOS::showDosRequests() {
    const DosNode* school = currentDosSchool();
    // Three cases follow. A current faculty shows its own requests; a school without faculties
    // shows those filed under the school itself; a school that has faculties, but none current,
    // shows nothing.
    previewRequests_.clear();
    if (school) {
        const DosNode* faculty = currentDosFaculty();
        if (faculty) previewRequests_ = Data.RequestsOf(faculty->code());
        else if (Data.FacultiesOf(*school).isEmpty()) previewRequests_ = Data.RequestsOf(school->code());
    }
    // Same reason as in showDosFaculties: the persons are refilled once, by the call at the end,
    // when previewRequests_ and the grid agree again.
    QSignalBlocker block(gridDosRequest->selectionModel());
    gridDosRequest->setRowCount(int(previewRequests_.size()));
    for (int i = 0; i < previewRequests_.size(); ++i) {
        // The part of the name before the first semicolon; its piece before the first dot is the
        // level code. A name that starts with "3.07;" gives the token "3.07" and the code "3".
        const QString token = previewRequests_[i]->name.section(QLatin1Char(';'), 0, 0);
        const DosRequestName n = ParseDosRequestName(previewRequests_[i]->name);
        QString okr;
        // A code that OkrName refuses with KvError leaves its cell empty, so that one odd request
        // doesn't stop the preview of the others.
        try {
            okr = kv::core::OkrName(token.section(QLatin1Char('.'), 0, 0));
        } catch (const KvError&) {
        }
        fillRow(gridDosRequest, i, {n.issueDate, okr, n.speciality, n.qual, n.note, n.printType, n.year});
    }
    fitColumns(gridDosRequest);
    if (!previewRequests_.isEmpty()) gridDosRequest->selectRow(0);
    showDosPersons();
}

void TfmImportDOS::showDosPersons() {
    const DosNode* request = currentDosRequest();
    lblDosRequest->setText(kv::core::RequestCountCaption(true, gridDosRequest->currentIndex().row() + 1,
                                                         int(previewRequests_.size())));
    const auto persons = request ? Data.PersonsOf(*request) : QList<const DosPerson*>();
    // The type code of the request is needed for each person's row, because the text of the
    // diploma class depends on it as well as on the class.
    const QString okr = request ? ParseDosRequestName(request->name).typeCode : QString();
    gridDosAnketa->setRowCount(int(persons.size()));
    for (int i = 0; i < persons.size(); ++i) {
        const DosPerson& p = *persons[i];
        const DosDocument doc = ParseDosDocument(p.sv);
        // An invalid birth date and a missing number give empty cells. The number is held as a
        // fractional value, so it is rounded to a whole one before printing, which avoids a
        // decimal part or an exponent.
        fillRow(gridDosAnketa, i,
                {p.pib, p.bdate.isValid() ? p.bdate.toString(QStringLiteral("dd.MM.yyyy")) : QString(),
                 kv::core::DpClassText(okr, p.dclass),
                 kv::core::PersDocTypeName(doc.type) + QStringLiteral(", серія ") + doc.seria + QStringLiteral(", №") + doc.number,
                 kv::core::SexShortName(p.sex), p.pn ? QString::number(qint64(std::llround(*p.pn))) : QString()});
    }
    fitColumns(gridDosAnketa);
    if (!persons.isEmpty()) gridDosAnketa->selectRow(0);
    // Set here as well as by the selection signal, which doesn't come for an empty list; the
    // caption then gets 0 of 0.
    lblDosAnketa->setText(kv::core::AnketaCountCaption(persons.isEmpty() ? 0 : gridDosAnketa->currentIndex().row() + 1,
                                                       int(persons.size())));
}

// ---- page 1

void TfmImportDOS::openSchoolLists() {
    // The filter is rebuilt before the registry list opens, so that the list opens with it. The
    // pairs live in Work, so a return from the preview page shows those already made.
    reloadUnmatched();
    kv::core::RebuildQueryFilter(0, qrZaklad, ZakladFilter.get(), 1);
    reloadZaklad();
    reloadMatched();
}

void TfmImportDOS::reloadUnmatched(const std::optional<DosKey>& at) {
    reopenOn(qrUnmatched, unmatchedModel_, gridUnmatched, onKey(at));
    // A change of the unpaired list: "Далі >" once none is left.
    btnNext->setEnabled(qrUnmatched.isOpen() && qrUnmatched.isEmpty());
    updateSchoolButtons();
}

void TfmImportDOS::reloadZaklad() {
    reopen(qrZaklad, zakladModel_, gridZaklad);
    // The panel is filled here too, because an empty list selects no row and sends no signal; the
    // text of the previous school would otherwise remain.
    const auto r = qrZaklad.current();
    memZaklad->setPlainText(r ? kv::hierarchy::ZakladRekvText(*r) : QString());
    updateSchoolButtons();
}

void TfmImportDOS::reloadMatched(const std::optional<DosKey>& at) {
    // The cached registry rows are dropped before the list is reloaded, so its registry columns
    // are read anew rather than from an earlier look-up.
    registry_.clear();
    reopenOn(qrMatched, matchedModel_, gridMatched, onKey(at));
    // Called explicitly for the case in which the paired list is empty and no row change reports
    // it; the faculties of the last school would otherwise stay on screen.
    reloadMatchedFaculty();
    updateSchoolButtons();
}

void TfmImportDOS::reloadMatchedFaculty() {
    const auto key = keyOf(qrMatched);
    // The faculties refer to their school by one text key, which SchoolKey builds from the
    // two-part key of the school row.
    qrMatchedFaculty.setParam(QStringLiteral("Parent"), key ? DosWorkTables::SchoolKey(*key) : QString());
    if (qrMatched.isOpen()) {
        // The faculty list is open just as long as the list of paired schools is; with that one
        // closed it is closed too and its grid emptied.
        reopen(qrMatchedFaculty, matchedFacultyModel_, gridMatchedFaculty);
    } else {
        qrMatchedFaculty.close();
        matchedFacultyModel_->reload();
    }
}

void TfmImportDOS::updateSchoolButtons() {
    // Pairing takes a row on each side, so both lists must be open and not empty. On the first
    // call from openSchoolLists the registry list isn't open yet; reloadZaklad calls this again
    // once it is.
    btnMatch->setEnabled(qrUnmatched.isOpen() && !qrUnmatched.isEmpty() && qrZaklad.isOpen() && !qrZaklad.isEmpty());
    btnUnmatch->setEnabled(qrMatched.isOpen() && !qrMatched.isEmpty());
}

void TfmImportDOS::matchSchool() {
    const auto key = keyOf(qrUnmatched);
    const auto registry = qrZaklad.current();
    if (!key || !registry) return;
    const int schoolId = registry->value(QStringLiteral("School_id")).toInt();
    // Faculties come first: the school is paired only after the dialog has been accepted, which
    // requires all its faculties to be paired. On a cancel the dialog drops its pairs itself and
    // the school stays in the unpaired list.
    if (Work.HasFaculties(*key)) {
        // A dialog set in FacultyDialog takes precedence over the global one. With neither of them
        // the command ends without a change.
        TfmImportFaculty* dialog = FacultyDialog ? FacultyDialog : fmImportFaculty;
        if (!dialog) return;
        // Both values must be in place before LoadFac, which puts them into the queries.
        // SchoolIdText is a text and is turned back into a number there.
        dialog->ParentCode = DosWorkTables::SchoolKey(*key);
        dialog->SchoolIdText = QString::number(schoolId);
        dialog->LoadFac();
        if (dialog->exec() != QDialog::Accepted) return;
    }
    Work.MatchSchool(*key, schoolId);
    // The unpaired list keeps its index and so shows the next school, while the paired one goes to
    // the school just moved. The key was copied beforehand, as the old row is gone by now.
    reloadUnmatched();
    reloadMatched(key);
}

void TfmImportDOS::unmatchSchool() {
    const auto key = keyOf(qrMatched);
    if (!key) return;
    Work.UnmatchSchool(*key);
    // The school is back in the first list, which is put on it for a new pairing; the paired list
    // stays near its old place.
    reloadUnmatched(key);
    reloadMatched();
}

// ---- page 2

void TfmImportDOS::openSpecLists() { reloadSpecLists(); }

void TfmImportDOS::reloadSpecLists() {
    // The unpaired list keeps its index so that the user can go on with the next speciality. The
    // paired one is simply opened afresh.
    reopenOn(qrSpec, specModel_, gridSpec);
    reopen(qrMatchedSpec, matchedSpecModel_, gridMatchedSpec);
    btnMatchSpec->setEnabled(!qrSpec.isEmpty());
    btnUnmatchSpec->setEnabled(!qrMatchedSpec.isEmpty());
    CheckEnableNext();
}

void TfmImportDOS::matchSpec() {
    // The row is copied before the picker opens and is used after it closes.
    const auto row = qrSpec.current();
    if (!row) return;
    // A picker set in SpecPicker takes precedence over the shared global one, and with neither
    // there is nothing to do.
    kv::requests::TfmSelectSpec* picker = SpecPicker ? SpecPicker : kv::requests::fmSelectSpec;
    if (!picker) return;
    picker->StartName.clear();
    if (picker->exec() != QDialog::Accepted) return;
    // The working row is identified by the speciality's text, not by a number, so the text must be
    // passed on exactly as it was read.
    Work.MatchSpeciality(field(*row, "Speciality"), picker->SpecCode);
    reloadSpecLists();
}

void TfmImportDOS::unmatchSpec() {
    const auto row = qrMatchedSpec.current();
    if (!row) return;
    Work.UnmatchSpeciality(field(*row, "Speciality"));
    reloadSpecLists();
}

// ---- navigation

void TfmImportDOS::CheckEnableNext() {
    switch (Page()) {
    case 0: btnNext->setEnabled(true); break;
    case 1: btnNext->setEnabled(!btnMatch->isEnabled()); break;
    case 2: btnNext->setEnabled(!btnMatchSpec->isEnabled()); break;
    default: break;
    }
}

void TfmImportDOS::next() {
    switch (Page()) {
    case 0:
        // The lists are opened before the page is turned: if opening throws, the wizard stays on
        // the preview.
        openSchoolLists();
        btnBack->show();
        pcPages->setCurrentIndex(1);
        CheckEnableNext();
        break;
    case 1:
        // A package without specialities has nothing to pair on the last page, so the transfer
        // starts straight from here.
        if (Work.SpecialityCount() == 0) {
            importdata();
            return;
        }
        // The page is turned before the lists are opened, the reverse of the step above, because
        // reloadSpecLists calls CheckEnableNext, which judges by the current page.
        pcPages->setCurrentIndex(2);
        openSpecLists();
        CheckEnableNext();
        break;
    case 2: importdata(); break;
    default: break;
    }
}

void TfmImportDOS::back() {
    // The step forward was already allowed from the page being returned to. Pairs aren't touched
    // by going back, as they are stored in Work.
    btnNext->setEnabled(true);
    if (Page() == 1) {
        pcPages->setCurrentIndex(0);
        btnBack->hide();
    } else if (Page() == 2) {
        pcPages->setCurrentIndex(1);
    }
}

void TfmImportDOS::importdata() {
    // Disabling the window blocks input and makes closeEvent refuse to close it until the transfer
    // is over.
    btnNext->setEnabled(false);
    btnCancel->setEnabled(false);
    btnBack->setEnabled(false);
    setEnabled(false);
    try {
        // Lives inside the try block, so the normal cursor is back before the handler shows its
        // message.
        WaitCursor wait;
        Result = TransferDosData(Data, Work.Matches(), dm_);
    } catch (...) {
        // Nothing was written: the transfer runs in one transaction.
        const QString why = kv::sys::commandErrorText(std::current_exception());
        // The window comes back to life for the message, and then the wizard ends with reject:
        // after a failed transfer the import has to be started again from the file.
        setEnabled(true);
        btnCancel->setEnabled(true);
        btnBack->setEnabled(true);
        kv::sys::showError(this, why);
        reject();
        return;
    }
    setEnabled(true);
    // Reached only after a successful transfer, so the open request windows are told to refresh
    // when the new requests are already stored.
    kv::requests::RefreshAllRequestCount(-1, nullptr);
    kv::requests::NotifyRequestStatus(-1, QString(), 0, QDateTime(), kv::requests::dpNotSigned, false);
    accept();
}

// ------------------------------------------------------------------ start-up

TfmImportDOS& ImportDosWindow() {
    // Created on first use and without a parent, so no other window deletes it; the shutdown hook
    // does.
    if (!fmImportDOS) fmImportDOS = new TfmImportDOS(kv::core::RequireDataModule());
    return *fmImportDOS;
}

void RegisterDosImport() {
    auto& hooks = kv::core::startupHooks();
    // Asking for the title creates the window as a side effect, so running this hook at start-up
    // is enough to have it ready.
    hooks.longLivedWindows.push_back({QStringLiteral("TfmImportDOS"), [] { return ImportDosWindow().windowTitle(); }});
    hooks.longLivedWindows.push_back({QStringLiteral("TfmImportFaculty"), [] {
                                          // The faculty dialog is built on the Work of the import
                                          // window and keeps a reference to it, so ImportDosWindow
                                          // is called to make sure that window exists first.
                                          if (!fmImportFaculty)
                                              fmImportFaculty = new TfmImportFaculty(kv::core::RequireDataModule(),
                                                                                     ImportDosWindow().Work);
                                          return fmImportFaculty->windowTitle();
                                      }});
    hooks.shutdown.push_back([] {
        // The faculty dialog goes first, since it refers to the Work tables inside the import
        // window. The pointers are nulled so that nothing uses a deleted window; deleting a null
        // one, if it was never created, does nothing.
        delete fmImportFaculty;
        fmImportFaculty = nullptr;
        delete fmImportDOS;
        fmImportDOS = nullptr;
    });
}

} // namespace kv::exchange::imports
