/*
 * Runs one modal dialog in which an institution's faculties and its groups are listed, added,
 * renamed and deleted. ShowStructure stores the institution and enters exec(); the show event then
 * opens the faculty query, fills the faculty box from it and loads the groups for the current
 * choice, and the hide event closes the queries again. Button commands pass through run(), write
 * to the database, then reopen the affected list and put the grid back on the row the query stands
 * on. The queries hold the current row, the grids follow it, and loading_ keeps programmatic
 * changes from being taken for the operator's. The faculty box and the global FacultyIds have to
 * stay in step, index for index.
 */
#include "hierarchy/zaklad/frmZakladStruct.h"

#include "core/dmudata.h"
#include "core/startup.h"
#include "hierarchy/schoolfilter.h"
#include "hierarchy/tree/frmTree.h"
#include "hierarchy/zaklad/zakladops.h"
#include "platform/db/cp1251sql.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/changeblocks.h"
#include "requests/frmEditRequest.h"
#include "requests/window/listquerymodel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QShowEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::hierarchy {

// Faculty_id of each entry of cbFaculty at the same index. It is global, so it relies on there
// being a single structure window.
QStringList FacultyIds;
TfmZakladStruct* fmZakladStruct = nullptr;

namespace {

// The hook is a local static, so it is constructed at first use and can be set regardless of the
// order in which globals are initialised.
StructInputHook& inputHook() {
    static StructInputHook hook;
    return hook;
}

QTableView* structGrid(const char* name) {
    auto* g = new QTableView;
    g->setObjectName(QLatin1String(name));
    SetupSchoolGrid(g);  // the same grid form: whole rows, no title row
    g->verticalHeader()->setDefaultSectionSize(20);
    return g;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The place of `name` in a list kept in Ukrainian alphabetical order (after its equals).
int sortedPosition(const QComboBox* box, const QString& name) {
    // Binary search for the first entry greater than the key. With A, B, B, C and a new B: mid 2
    // is equal, so lo becomes 3; mid 3 is greater, so hi becomes 3; the result is 3, after both
    // equals. It holds only while the box is already sorted by this same comparison.
    const QByteArray key = name.toUtf8();
    int lo = 0, hi = box->count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const QByteArray other = box->itemText(mid).toUtf8();
        if (kv::db::compareCp1251(other.constData(), int(other.size()), key.constData(), int(key.size())) <= 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The two forms of the third line (index 2) of the group and qualification queries; openGroupQuery
// swaps them. Only the first has the :f_id placeholder.
const QString kGroupsByFaculty = QStringLiteral("and faculty_id=:f_id");
const QString kGroupsOfSchool = QStringLiteral("and faculty_id is null");

} // namespace

// While a hook is set, StructInputQuery asks it instead of showing the dialog; setting an empty
// one brings the dialog back.
void SetStructInputHook(StructInputHook hook) { inputHook() = std::move(hook); }

// Asks for one line of text, with value as both the initial text and the result. A false return
// means the caller has to change nothing.
bool StructInputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
    if (inputHook()) {
        const bool ok = inputHook()(caption, prompt, value);
        // The hook has no edit field to limit its text, so the length limit is applied here, as it
        // is for the dialog.
        value = value.left(kStructInputLength);
        return ok;
    }
    QInputDialog box(parent);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(value);
    if (auto* edit = box.findChild<QLineEdit*>()) edit->setMaxLength(kStructInputLength);
    // On cancel the dialog path leaves value as the caller passed it.
    if (box.exec() != QDialog::Accepted) return false;
    value = box.textValue().left(kStructInputLength);
    return true;
}

TfmZakladStruct::TfmZakladStruct(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmZakladStruct"));
    setWindowTitle(QStringLiteral("Структура закладу"));
    // The data module is dereferenced here, so it must exist before the window is made. The
    // queries are only prepared now and opened at each show; they have to precede buildForm, which
    // builds the grid models on them.
    auto& db = kv::core::dmData->dbKVELOR;
    qryFaculty = std::make_unique<kv::db::ListQuery>(
        db,
        QStringList{QStringLiteral("select * from faculty"), QStringLiteral(" where school_id=:s_id"),
                    QStringLiteral("order by fname collate CP1251")},
        QStringLiteral("qryFaculty"));
    qryGroup = std::make_unique<kv::db::ListQuery>(
        db,
        QStringList{QStringLiteral("Select * from groups where"), QStringLiteral("school_id=:s_id"), kGroupsOfSchool,
                    QStringLiteral("order by group_name collate CP1251")},
        QStringLiteral("qryGroup"));
    qryQual = std::make_unique<kv::db::ListQuery>(
        db,
        QStringList{QStringLiteral("Select * from Qual where"), QStringLiteral("school_id=:s_id"), kGroupsOfSchool,
                    QStringLiteral("order by qual_name collate CP1251")},
        QStringLiteral("qryQual"));
    buildForm();
}

TfmZakladStruct::~TfmZakladStruct() {
    // The grids are child widgets and outlive this body, so they let go of the models before those
    // are deleted. The models in turn go before the queries they were built on, which are members
    // and are destroyed after the body.
    for (QTableView* g : {grdFaculty, grdGroup, grdQual}) g->setModel(nullptr);
    delete facultyModel_;
    delete groupModel_;
    delete qualModel_;
}

void TfmZakladStruct::buildForm() {
    resize(660, 460);
    auto* main = new QVBoxLayout(this);
    pgcZakladStruct = new QTabWidget;
    pgcZakladStruct->setObjectName(QStringLiteral("pgcZakladStruct"));

    // ---- faculties
    tbsFaculty = new QWidget;
    tbsFaculty->setObjectName(QStringLiteral("tbsFaculty"));
    auto* fl = new QVBoxLayout(tbsFaculty);
    grdFaculty = structGrid("grdFaculty");
    facultyModel_ = new kv::requests::ListQueryModel(*qryFaculty);
    facultyModel_->setColumns({{QStringLiteral("Fname"), QStringLiteral("Назва"), {}, {}}});
    grdFaculty->setModel(facultyModel_);
    fl->addWidget(grdFaculty, 1);
    auto* fb = new QHBoxLayout;
    btnAddFaculty = button(QStringLiteral("Додати"), "btnAddFaculty");
    btnEditFaculty = button(QStringLiteral("Змінити"), "btnEditFaculty");
    btnDelFaculty = button(QStringLiteral("Вилучити"), "btnDelFaculty");
    fb->addStretch();
    for (QPushButton* b : {btnAddFaculty, btnEditFaculty, btnDelFaculty}) fb->addWidget(b);
    fl->addLayout(fb);
    pgcZakladStruct->addTab(tbsFaculty, QStringLiteral("Факультети"));

    // ---- groups
    tbsGroup = new QWidget;
    tbsGroup->setObjectName(QStringLiteral("tbsGroup"));
    auto* gl = new QVBoxLayout(tbsGroup);
    rgGroupFac = new QGroupBox(QStringLiteral("Належність групи (класу)"));
    rgGroupFac->setObjectName(QStringLiteral("rgGroupFac"));
    auto* rl = new QHBoxLayout(rgGroupFac);
    rbSchool = new QRadioButton(QStringLiteral("Всьому навчальному закладу"));
    rbFaculty = new QRadioButton(QStringLiteral("Факультетові"));
    groupChoice_ = new QButtonGroup(this);
    groupChoice_->addButton(rbSchool, 0);
    groupChoice_->addButton(rbFaculty, 1);
    rbSchool->setChecked(true);
    rl->addWidget(rbSchool);
    rl->addWidget(rbFaculty);
    gl->addWidget(rgGroupFac);
    cbFaculty = new QComboBox;
    cbFaculty->setObjectName(QStringLiteral("cbFaculty"));
    cbFaculty->hide();
    gl->addWidget(cbFaculty);
    grdGroup = structGrid("grdGroup");
    groupModel_ = new kv::requests::ListQueryModel(*qryGroup);
    groupModel_->setColumns({{QStringLiteral("Group_name"), QStringLiteral("Назва"), {}, {}}});
    grdGroup->setModel(groupModel_);
    gl->addWidget(grdGroup, 1);
    auto* gb = new QHBoxLayout;
    btnAddGroup = button(QStringLiteral("Додати"), "btnAddGroup");
    btnEditGroup = button(QStringLiteral("Змінити"), "btnEditGroup");
    btnDelGroup = button(QStringLiteral("Вилучити"), "btnDelGroup");
    gb->addStretch();
    for (QPushButton* b : {btnAddGroup, btnEditGroup, btnDelGroup}) gb->addWidget(b);
    gl->addLayout(gb);
    lblNote = new QLabel(QStringLiteral("Примітка:"));
    gl->addWidget(lblNote);
    memNote = new QPlainTextEdit;
    memNote->setObjectName(QStringLiteral("memNote"));
    memNote->setReadOnly(true);
    memNote->setLineWrapMode(QPlainTextEdit::NoWrap);
    memNote->setPlainText(QStringList{
        QStringLiteral("Перелік груп (класів) буде використовуватися для полегшеного введення даних "),
        QStringLiteral("шляхом вибору із випадаючого списка при формуванні заявки на друк "),
        QStringLiteral("студентських (учнівських) квитків. Назву групи (класу) необхідно вказати так, "),
        QStringLiteral("як вона буде друкуватися на студентському (учнівському) квитку")}
                              .join('\n'));
    // The text is four lines and wrapping is off, so the height is four line spacings plus 16
    // pixels: a spacing of 15 gives 76.
    memNote->setFixedHeight(memNote->fontMetrics().lineSpacing() * 4 + 16);
    gl->addWidget(memNote);
    pgcZakladStruct->addTab(tbsGroup, QStringLiteral("Групи (класи)"));

    // ---- qualifications: listed, never shown
    tbsQual = new QWidget;
    tbsQual->setObjectName(QStringLiteral("tbsQual"));
    auto* ql = new QVBoxLayout(tbsQual);
    grdQual = structGrid("grdQual");
    qualModel_ = new kv::requests::ListQueryModel(*qryQual);
    qualModel_->setColumns({{QStringLiteral("Qual_name"), QStringLiteral("Назва"), {}, {}}});
    grdQual->setModel(qualModel_);
    ql->addWidget(grdQual);
    pgcZakladStruct->addTab(tbsQual, QStringLiteral("Кваліфікації"));
    // The tab keeps index 2 while hidden, and LoadGroups still fills its grid.
    pgcZakladStruct->setTabVisible(2, false);
    main->addWidget(pgcZakladStruct, 1);

    auto* bottom = new QHBoxLayout;
    btnClose = button(QStringLiteral("Закрити"), "btnClose");
    bottom->addStretch();
    bottom->addWidget(btnClose);
    main->addLayout(bottom);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAddFaculty, &QPushButton::clicked, this, [this] { run([this] { AddFaculty(); }); });
    connect(btnEditFaculty, &QPushButton::clicked, this, [this] { run([this] { EditFaculty(); }); });
    connect(btnDelFaculty, &QPushButton::clicked, this, [this] { run([this] { DelFaculty(); }); });
    connect(btnAddGroup, &QPushButton::clicked, this, [this] { run([this] { AddGroup(); }); });
    connect(btnEditGroup, &QPushButton::clicked, this, [this] { run([this] { EditGroup(); }); });
    connect(btnDelGroup, &QPushButton::clicked, this, [this] { run([this] { DelGroup(); }); });
    // idClicked comes only from a click by the operator, not from setChecked, so this connection
    // needs no loading_ test. Code that sets the radio buttons itself has to update the box and
    // the groups on its own.
    connect(groupChoice_, &QButtonGroup::idClicked, this, [this] { run([this] { groupChoiceChanged(); }); });
    // currentIndexChanged also fires when code fills or repositions the box; without the loading_
    // test each such step would query the groups again.
    connect(cbFaculty, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_) run([this] { groupChoiceChanged(); });
    });
    // setModel gives a view a new selection model, so this connection has to come after it and
    // would be lost if the model were replaced. The handler carries the operator's row into the
    // query, which is where the edit and delete commands read it.
    connect(grdFaculty->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (!loading_ && now.isValid() && now.row() < qryFaculty->rowCount()) qryFaculty->setCurrentIndex(now.row());
    });
    connect(grdGroup->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (!loading_ && now.isValid() && now.row() < qryGroup->rowCount()) qryGroup->setCurrentIndex(now.row());
    });
}

// Every button and choice handler goes through here, so that an exception ends in a message box
// and does not escape into Qt's event loop.
void TfmZakladStruct::run(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        kv::sys::showError(this, QString::fromUtf8(e.what()));
    }
}

int TfmZakladStruct::ShowStructure(int schoolId, int page, const QString& groupFac) {
    // Both values are set before exec(), because the show event it triggers already reads them.
    SchoolId = schoolId;
    GroupFac = groupFac.left(12);
    // Page 1 opens the groups; every other value opens the faculties, so the hidden third tab
    // cannot be reached from here.
    pgcZakladStruct->setCurrentIndex(page == 1 ? 1 : 0);
    return exec();
}

void TfmZakladStruct::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; reloading then would throw away the operator's current choice.
    if (!event->spontaneous()) run([this] { opening(); });
}

void TfmZakladStruct::opening() {
    setWindowTitle(QStringLiteral("Структура закладу ") + LatestSchoolName(kv::core::dmData->dbKVELOR, SchoolId));
    openFaculties();
    // openFaculties comes first because it fills the box tested below. The flag is raised only
    // after it, since openFaculties lowers loading_ itself before returning.
    loading_ = true;
    if (cbFaculty->count() == 0) {
        rbSchool->setChecked(true);
        rgGroupFac->setEnabled(false);
    } else {
        rgGroupFac->setEnabled(true);
        rbFaculty->setChecked(true);
        cbFaculty->setCurrentIndex(0);
    }
    loading_ = false;
    cbFaculty->setVisible(rbFaculty->isChecked());
    // Called directly because the index change above was silenced by loading_.
    LoadGroups();
    // A faculty named by the caller overrides the first one chosen above. If its id is not in
    // FacultyIds, indexOf gives -1, nothing is chosen in the box and the groups without a faculty
    // are listed.
    if (!GroupFac.isEmpty()) {
        loading_ = true;
        rbFaculty->setChecked(true);
        cbFaculty->setCurrentIndex(int(FacultyIds.indexOf(GroupFac)));
        loading_ = false;
        cbFaculty->setVisible(true);
        LoadGroups();
    }
}

void TfmZakladStruct::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimising also hides the window, but as a spontaneous event; the lists stay open then,
    // matching the test in showEvent.
    if (event->spontaneous()) return;
    GroupFac.clear();
    for (kv::db::ListQuery* q : {qryFaculty.get(), qryGroup.get(), qryQual.get()}) q->close();
    // The models are reloaded after the queries close, so the grids do not keep rows that the
    // queries no longer have.
    for (kv::requests::ListQueryModel* m : {facultyModel_, groupModel_, qualModel_}) m->reload();
    // The tree reads faculties as it expands: collapsing it shows what changed here.
    if (fmTree)
        for (int i = 0; i < fmTree->tvTree->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* top = fmTree->tvTree->topLevelItem(i); top->isExpanded()) fmTree->tvTree->collapseItem(top);
}

// Shows the query's rows and moves the grid to the query's current row. While the model reloads,
// the selection may jump; loading_ keeps those jumps from being written back over the row just
// located. The flag is a plain bool and is lowered at the end, so a caller cannot count on its own
// loading_ = true surviving this call.
void TfmZakladStruct::reloadModel(kv::requests::ListQueryModel* model, QTableView* grid, kv::db::ListQuery& query) {
    loading_ = true;
    model->reload();
    if (query.currentIndex() >= 0) grid->setCurrentIndex(model->index(query.currentIndex(), 0));
    loading_ = false;
}

void TfmZakladStruct::openFaculties(const QString& stayOnName) {
    // Taken before the query is reopened, so that the same faculty can be found again by id. A
    // given name takes precedence, which puts the grid on a faculty just added or renamed.
    const auto before = qryFaculty->current();
    qryFaculty->setParam(QStringLiteral("s_id"), SchoolId);
    qryFaculty->open();
    if (!stayOnName.isEmpty()) qryFaculty->locate(QStringLiteral("Fname"), stayOnName);
    else if (before) qryFaculty->locate(QStringLiteral("Faculty_id"), before->value("Faculty_id"));
    reloadModel(facultyModel_, grdFaculty, *qryFaculty);
    rebuildFacultyBox();
    updateButtons();
}

void TfmZakladStruct::rebuildFacultyBox() {
    // Read before the box is cleared, since the id depends on the current index. Ids survive a
    // rebuild where indexes do not: if the chosen faculty stood at 2 and a new name sorts first,
    // it is found again at 3.
    const QString chosen = ChosenFacultyId();
    loading_ = true;
    cbFaculty->clear();
    FacultyIds.clear();
    for (int i = 0; i < qryFaculty->rowCount(); ++i) {
        const QSqlRecord& r = qryFaculty->row(i);
        const QString name = r.value("Fname").toString();
        // Name and id are inserted at the same position, which is what keeps FacultyIds aligned
        // with the box even among equal names.
        const int at = sortedPosition(cbFaculty, name);
        cbFaculty->insertItem(at, name);
        FacultyIds.insert(at, r.value("Faculty_id").toString());
    }
    // The index is set even when nothing was chosen, because QComboBox selects the first item
    // inserted into an empty box. A chosen faculty that has since been deleted also gives -1.
    cbFaculty->setCurrentIndex(chosen.isEmpty() ? -1 : int(FacultyIds.indexOf(chosen)));
    loading_ = false;
}

bool TfmZakladStruct::ByFaculty() const { return rbFaculty->isChecked(); }

QString TfmZakladStruct::ChosenFacultyId() const {
    // An empty string stands for no faculty chosen; callers treat it as the institution as a
    // whole.
    const int i = cbFaculty->currentIndex();
    return i >= 0 && i < FacultyIds.size() ? FacultyIds.at(i) : QString();
}

void TfmZakladStruct::openGroupQuery(kv::db::ListQuery& query) {
    // The faculty form is used only when the radio button is on and a faculty is chosen; otherwise
    // the rows with a null faculty_id are listed. It serves both the group and the qualification
    // query, because both keep this condition at line index 2.
    const QString faculty = ByFaculty() ? ChosenFacultyId() : QString();
    query.setLine(2, faculty.isEmpty() ? kGroupsOfSchool : kGroupsByFaculty);
    query.setParam(QStringLiteral("s_id"), SchoolId);
    // The parameter is removed along with its placeholder, so the bound names match the text of
    // the query about to be opened.
    if (faculty.isEmpty()) query.removeParam(QStringLiteral("f_id"));
    else query.setParam(QStringLiteral("f_id"), faculty);
    query.open();
}

void TfmZakladStruct::LoadGroups() {
    // Remembered before the reopening so that the grid can stay on the same group if it is still
    // in the list.
    const auto before = qryGroup->current();
    openGroupQuery(*qryGroup);
    if (before) qryGroup->locate(QStringLiteral("Group_id"), before->value("Group_id"));
    reloadModel(groupModel_, grdGroup, *qryGroup);
    // Qualifications follow the same faculty choice as the groups. Their grid is hidden, so no row
    // is restored.
    openGroupQuery(*qryQual);
    qualModel_->reload();
    updateButtons();
}

void TfmZakladStruct::groupChoiceChanged() {
    cbFaculty->setVisible(rbFaculty->isChecked());
    LoadGroups();
}

void TfmZakladStruct::updateButtons() {
    // Editing and deleting need a row, so they are off for an empty list; adding stays available.
    btnEditFaculty->setEnabled(!qryFaculty->isEmpty());
    btnDelFaculty->setEnabled(!qryFaculty->isEmpty());
    btnEditGroup->setEnabled(!qryGroup->isEmpty());
    btnDelGroup->setEnabled(!qryGroup->isEmpty());
}

// ---------------------------------------------------------------- faculties

void TfmZakladStruct::AddFaculty() {
    QString name;
    if (!StructInputQuery(this, QStringLiteral("Новий факультет"), QStringLiteral("Введіть назву"), name)) return;
    // The text that StructName returns is what gets stored, so it is also what openFaculties must
    // look for; searching for the typed text could miss the new row.
    const QString stored = StructName(name);
    // The namespace is spelled out because inside this class the bare name finds the member
    // AddFaculty, which takes no arguments.
    kv::hierarchy::AddFaculty(kv::core::dmData->dbKVELOR, SchoolId, stored);
    openFaculties(stored);
    // With no faculties the choice was disabled; after the first one is added, groups can belong
    // to a faculty.
    rgGroupFac->setEnabled(true);
}

void TfmZakladStruct::EditFaculty() {
    const auto row = qryFaculty->current();
    if (!row) return;
    if (!kv::sys::askYesNo(this, QStringLiteral("Увага! Щоб змінити факультет, необхідно зняти підписи\n"
                                                "з усіх заявок, що містять цей факультет.\n"
                                                "Ви дійсно бажаєте змінити факультет?")))
        return;
    const QString facultyId = row->value("Faculty_id").toString();
    kv::requests::PrepareRequestsChange(facultyId, row->value("School_id").toInt());
    QString name = row->value("Fname").toString();
    if (!StructInputQuery(this, QStringLiteral("Зміна факультету"), QStringLiteral("Введіть назву"), name)) return;
    // From here on school, id and date come from the record taken at the start, while only the
    // name is new.
    const QString stored = StructName(name);
    RenameFaculty(kv::core::dmData->dbKVELOR, row->value("School_id").toInt(), facultyId, row->value("Faculty_date"), stored);
    openFaculties(stored);
    // Rebuilding the box restores its index under loading_, so no signal reloads the groups and it
    // is done here.
    LoadGroups();
}

void TfmZakladStruct::DelFaculty() {
    const auto row = qryFaculty->current();
    if (!row) return;
    if (!kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вилучити факультет ") + row->value("Fname").toString() + '?'))
        return;
    try {
        DeleteFaculty(kv::core::dmData->dbKVELOR, row->value("School_id").toInt(), row->value("Faculty_id").toString(),
                      row->value("Faculty_date"));
    } catch (const KvError& e) {
        // The refusal for a faculty that has requests is recognised by its text alone, so
        // DeleteFaculty has to raise exactly kFacultyHasRequests. It is shown as information and
        // the lists stay as they are; any other error goes on to the caller.
        if (e.message() != kFacultyHasRequests) throw;
        kv::sys::showInfo(this, e.message());
        return;
    }
    openFaculties();
    // After the last faculty is deleted the form returns to the state opening() gives an
    // institution without faculties. setChecked sends no click, so the box is hidden by hand.
    if (cbFaculty->count() == 0) {
        rbSchool->setChecked(true);
        rgGroupFac->setEnabled(false);
        cbFaculty->hide();
    }
    LoadGroups();
}

// ---------------------------------------------------------------- groups

void TfmZakladStruct::AddGroup() {
    QString name;
    if (!StructInputQuery(this, QStringLiteral("Нова група"), QStringLiteral("Введіть назву"), name)) return;
    const QString stored = StructName(name);
    const QString faculty = ByFaculty() ? ChosenFacultyId() : QString();
    // An empty faculty makes the group belong to the whole institution. The call is qualified for
    // the same reason as in AddFaculty.
    const QString id = kv::hierarchy::AddGroup(kv::core::dmData->dbKVELOR, SchoolId, faculty, stored);
    LoadGroups();
    // LoadGroups has just returned to the group that was current before, so the new one is located
    // by its id and the grid is moved a second time.
    qryGroup->locate(QStringLiteral("Group_id"), id);
    reloadModel(groupModel_, grdGroup, *qryGroup);
}

void TfmZakladStruct::EditGroup() {
    const auto row = qryGroup->current();
    if (!row) return;
    QString name = row->value("Group_name").toString();
    if (!StructInputQuery(this, QStringLiteral("Редагування групи"), QStringLiteral("Введіть назву"), name)) return;
    // The faculty comes from the group's own record, not from the box. For a group of the whole
    // institution the column is null and toString gives an empty string, the same form AddGroup
    // passes.
    RenameGroup(kv::core::dmData->dbKVELOR, row->value("School_id").toInt(), row->value("Faculty_id").toString(),
                row->value("Group_id").toString(), StructName(name));
    LoadGroups();
    qryGroup->locate(QStringLiteral("Group_id"), row->value("Group_id"));
    reloadModel(groupModel_, grdGroup, *qryGroup);
}

void TfmZakladStruct::DelGroup() {
    const auto row = qryGroup->current();
    if (!row) return;
    if (!kv::sys::askYesNo(this, QStringLiteral("Ви дійсно бажаєте вилучити групу ") + row->value("Group_name").toString() + '?'))
        return;
    DeleteGroup(kv::core::dmData->dbKVELOR, row->value("School_id").toInt(), row->value("Faculty_id").toString(),
                row->value("Group_id").toString());
    LoadGroups();
}

// ---------------------------------------------------------------- start-up

void RegisterZakladStruct() {
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmZakladStruct"), [] {
                                          // The window is created once and reused by each later
                                          // call. The request editor is connected only if it
                                          // already exists at this moment, so its own creation has
                                          // to come earlier.
                                          if (!fmZakladStruct) fmZakladStruct = new TfmZakladStruct;
                                          if (kv::requests::fmEditRequest)
                                              kv::requests::fmEditRequest->OpenSchoolStructure =
                                                  [](int schoolId, int page, const QString& facultyId) {
                                                      if (fmZakladStruct) fmZakladStruct->ShowStructure(schoolId, page, facultyId);
                                                  };
                                          return fmZakladStruct->windowTitle();
                                      }});
    hooks.shutdown.push_back([] {
        // The callback is cleared before the window is deleted, so the request editor cannot call
        // into it afterwards; the null pointer lets a later start create the window anew.
        if (kv::requests::fmEditRequest) kv::requests::fmEditRequest->OpenSchoolStructure = {};
        delete fmZakladStruct;
        fmZakladStruct = nullptr;
        FacultyIds.clear();
    });
}

} // namespace kv::hierarchy
