/*
 * Runs a wizard of three pages that fills one node row in memory and hands it, with the main
 * operator's row, to FinishFirstStart. Page 0 picks the node type and the institution, faculty,
 * district or region behind it; Next copies that choice into node_ and into the edits of page 1,
 * whose text goes back into node_ when the page is left. Page 2 takes the operator's data and
 * makes the key. UpdateNext decides from the current page whether Next may be pressed, and
 * keyMade_ closes the way back once a key exists.
 */
#include "hierarchy/frmInitNode.h"

#include "core/bootstrap.h"
#include "core/bootstrap_dictionaries.h"
#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/util.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/frmOperatorPage.h"
#include "hierarchy/initnode.h"
#include "hierarchy/schoolfilter.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "platform/zip/zip_reader.h"
#include "requests/window/listquerymodel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace kv::hierarchy {

namespace {

// Text of the first entry in the region and district boxes, where index 0 stands for nothing
// chosen.
const QString kBlank = QStringLiteral(" ");

QLineEdit* boundEdit(QWidget* parent, const char* name, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(width);
    return e;
}

// Wraps a page body under a bold caption. The page has no parent at first; adding it to the
// stacked widget gives it one, and that owns it from then on.
QWidget* panel(const QString& title, QWidget* body) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* caption = new QLabel(title, page);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    layout->addWidget(caption);
    layout->addWidget(body, 1);
    return page;
}

// Every file of the folder with that name in any letter case.
void removeNoCase(const QString& dir, const QStringList& names) {
    // The list of files is complete before the first removal, so deleting does not disturb the
    // loop. On a case-sensitive file system both RSCHOOL.DB and rschool.db go. A file that cannot
    // be removed is passed over silently.
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files))
        for (const QString& n : names)
            if (fi.fileName().compare(n, Qt::CaseInsensitive) == 0) QFile::remove(fi.absoluteFilePath());
}

// The registry file of the folder when the Paradox layer reads it.
QString readableRegistry(const QString& dir) {
    // Opening the table is the test, and the opened table is dropped at once. An empty result
    // means that the file is absent or that it cannot be read; the callers need no difference.
    const QString file = kv::sys::findFileNoCase(dir, QStringLiteral("rschool.db"));
    if (file.isEmpty()) return {};
    try {
        (void)kv::paradox::ParadoxTable::open(file.toStdString());
    } catch (const std::exception&) {
        return {};
    }
    return file;
}

void unpackRegistry(const QString& archive, const QString& dir) {
    // Throws when the archive cannot be read. Both callers swallow that and ask readableRegistry
    // what the folder holds afterwards.
    auto zip = kv::zip::ZipReader::open(archive.toStdString());
    zip.extractMatching(dir.toStdString(), {"rschool.db", "rschool.px"});
}

} // namespace

TfmInitNode::TfmInitNode(kv::core::TdmData& dm, kv::crypto::TfmMakeSign& signer, kv::db::FieldValues& node, QWidget* parent)
    : QDialog(parent),
      qrGetZaklady(dm.dbKVELOR, {QStringLiteral("Select * from RSchool where history='0'"), QString(),
                                 QStringLiteral("order by nname collate CP1251")},
                   QStringLiteral("qrGetZaklady")),
      dm_(dm), signer_(signer), node_(node) {
    setObjectName(QStringLiteral("fmInitNode"));
    setWindowTitle(QStringLiteral("Ініціалізація вузла"));
    // The order matters: SetNodeType works on widgets that BuildPages creates, and it also runs
    // the first filling of the list, since the connections made there have not fired yet.
    BuildPages();
    SetNodeType(0);
    UpdatePageButtons();
}

TfmInitNode::~TfmInitNode() = default;

void TfmInitNode::BuildPages() {
    pages = new QStackedWidget(this);

    // ---- page 0: the node's type
    auto* typeBody = new QWidget;
    auto* typeLayout = new QVBoxLayout(typeBody);
    auto* gbType = new QGroupBox(QStringLiteral("Вкажіть тип вузла"), typeBody);
    auto* typeGrid = new QGridLayout(gbType);
    rgNodeType = new QButtonGroup(this);
    // The position in this list becomes the button id, which is cast to NodeType elsewhere, so the
    // order has to follow that enumeration.
    const QStringList types = {QStringLiteral("Навчальний заклад"), QStringLiteral("Факультет навчального закладу"),
                               QStringLiteral("Районний центр"), QStringLiteral("Регіональний центр")};
    for (int i = 0; i < types.size(); ++i) {
        auto* b = new QRadioButton(types[i], gbType);
        rgNodeType->addButton(b, i);
        // Fills the grid column by column: buttons 0 and 1 stand in the left column, 2 and 3 in
        // the right.
        typeGrid->addWidget(b, i % 2, i / 2);
    }
    // Checked before idToggled is connected, so this does not call OnNodeType.
    rgNodeType->button(0)->setChecked(true);
    typeLayout->addWidget(gbType);

    panelRegistry = new QWidget(typeBody);
    auto* regLayout = new QGridLayout(panelRegistry);
    regLayout->setContentsMargins(0, 0, 0, 0);
    lblZaklad = new QLabel(QStringLiteral("Виберіть навчальний заклад"), panelRegistry);
    std::tie(btnFilter, btnNoFilter) = MakeFilterButtons(panelRegistry);
    btnOtherRegistry = new QPushButton(QStringLiteral("Інший довідник навчальних закладів..."), panelRegistry);
    gridZaklady = new QTableView(panelRegistry);
    gridZaklady->setObjectName(QStringLiteral("gridZaklady"));
    model_ = new kv::requests::ListQueryModel(qrGetZaklady, this);
    model_->setColumns({{QStringLiteral("Nname"), QString(), {}, {}}});
    gridZaklady->setModel(model_);
    SetupSchoolGrid(gridZaklady);
    lblFaculty = new QLabel(QStringLiteral("Виберіть факультет"), panelRegistry);
    cbFaculty = new QComboBox(panelRegistry);
    cbFaculty->setObjectName(QStringLiteral("cbFaculty"));
    auto* tools = new QHBoxLayout;
    tools->addWidget(btnFilter);
    tools->addWidget(btnNoFilter);
    tools->addWidget(btnOtherRegistry);
    tools->addStretch();
    regLayout->addWidget(lblZaklad, 0, 0);
    regLayout->addLayout(tools, 1, 0);
    regLayout->addWidget(gridZaklady, 2, 0);
    regLayout->addWidget(lblFaculty, 3, 0);
    regLayout->addWidget(cbFaculty, 4, 0);
    typeLayout->addWidget(panelRegistry, 1);

    lblRegion = new QLabel(QStringLiteral("Виберіть регіон"), typeBody);
    cbRegion = new QComboBox(typeBody);
    cbRegion->setObjectName(QStringLiteral("cbRegion"));
    lblDistrict = new QLabel(QStringLiteral("Виберіть район"), typeBody);
    cbDistrict = new QComboBox(typeBody);
    cbDistrict->setObjectName(QStringLiteral("cbDistrict"));
    typeLayout->addWidget(lblRegion);
    typeLayout->addWidget(cbRegion);
    typeLayout->addWidget(lblDistrict);
    typeLayout->addWidget(cbDistrict);
    typeLayout->addStretch();
    cbRegion->addItem(kBlank);
    // regionIds_ runs parallel to the entries of cbRegion, with an empty id for the blank one. An
    // entry added to one without the other would shift the ids against the names.
    regionIds_ << QString();
    QSqlQuery r = dm_.dbKVELOR.exec(QStringLiteral("select REGION_ID, REGION_NAME from Region order by REGION_ID"));
    while (r.next()) {
        regionIds_ << r.value(0).toString();
        cbRegion->addItem(r.value(1).toString());
    }
    LoadDistricts();
    pages->addWidget(panel(QStringLiteral("Визначення типу цього вузла"), typeBody));

    // ---- page 1: the requisites
    auto* propBody = new QWidget;
    auto* propLayout = new QVBoxLayout(propBody);
    auto group = [&](const QString& title, QLineEdit* edit) {
        auto* g = new QGroupBox(title, propBody);
        (new QVBoxLayout(g))->addWidget(edit);
        propLayout->addWidget(g);
    };
    edtNodeName = boundEdit(propBody, "edtNodeName", 200);
    edtNodeEmail = boundEdit(propBody, "edtNodeEmail", 100);
    edtNodePhones = boundEdit(propBody, "edtNodePhones", 100);
    edtNodeAdress = boundEdit(propBody, "edtNodeAdress", 250);
    edtNodeWebpage = boundEdit(propBody, "edtNodeWebpage", 100);
    group(QStringLiteral("Назва вузла"), edtNodeName);
    group(QStringLiteral("Адреса електронної пошти"), edtNodeEmail);
    group(QStringLiteral("Контактні телефони"), edtNodePhones);
    group(QStringLiteral("Поштова адреса"), edtNodeAdress);
    group(QStringLiteral("Домашня сторінка"), edtNodeWebpage);
    propLayout->addStretch();
    pages->addWidget(panel(QStringLiteral("Визначення реквізитів вузла"), propBody));

    // ---- page 2: the main operator
    operatorPage = new TfrmOperatorPage;
    pages->addWidget(panel(QStringLiteral("Визначення головного оператора вузла"), operatorPage));

    btnBack = new QPushButton(QStringLiteral("< Назад"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnNext = new QPushButton(QStringLiteral("Далі >"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(pages, 1);
    top->addLayout(buttons);
    resize(640, 560);

    // A change of type toggles two buttons, the old one off and the new one on. Only the second is
    // acted on, so OnNodeType runs once.
    connect(rgNodeType, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) OnNodeType();
    });
    // The selection model exists only after setModel, and the model is not replaced later, so one
    // connection serves the whole life of the wizard. The test against currentIndex avoids setting
    // the query to the row it already has when OnRegistryMove moved the grid.
    connect(gridZaklady->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        if (i.isValid() && i.row() != qrGetZaklady.currentIndex() && i.row() < qrGetZaklady.rowCount())
            qrGetZaklady.setCurrentIndex(i.row());
        OnRegistryMove();
    });
    connect(cbFaculty, &QComboBox::currentIndexChanged, this, &TfmInitNode::UpdateNext);
    // The districts depend on the region. LoadDistricts fills its box with signals blocked, so
    // UpdateNext has to be called here.
    connect(cbRegion, &QComboBox::currentIndexChanged, this, [this] {
        LoadDistricts();
        UpdateNext();
    });
    connect(cbDistrict, &QComboBox::currentIndexChanged, this, &TfmInitNode::UpdateNext);
    connect(edtNodeName, &QLineEdit::textChanged, this, &TfmInitNode::UpdateNext);
    connect(operatorPage, &TfrmOperatorPage::changed, this, &TfmInitNode::UpdateNext);
    connect(operatorPage, &TfrmOperatorPage::generateRequested, this, [this] { GenerateKey(); });
    connect(btnFilter, &QToolButton::clicked, this, [this] {
        if (ChooseSchoolFilter(this, SchoolFilter, qrGetZaklady, 1, btnNoFilter)) OnRegistryMove();
    });
    connect(btnNoFilter, &QToolButton::clicked, this, [this] {
        RemoveSchoolFilter(SchoolFilter, qrGetZaklady, 1, btnNoFilter);
        OnRegistryMove();
    });
    connect(btnOtherRegistry, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), kv::core::AppDir,
                                                          QStringLiteral("Пакет з навчальними закладами (*.zip)"));
        if (!file.isEmpty()) LoadOtherRegistry(file);
    });
    connect(btnNext, &QPushButton::clicked, this, &TfmInitNode::Next);
    connect(btnBack, &QPushButton::clicked, this, &TfmInitNode::Back);
    connect(btnCancel, &QPushButton::clicked, this, &TfmInitNode::reject);
}

int TfmInitNode::NodeTypeIndex() const { return rgNodeType->checkedId(); }
int TfmInitNode::Page() const { return pages->currentIndex(); }
bool TfmInitNode::NextEnabled() const { return btnNext->isEnabled(); }

// Checking a button that is already checked emits no signal, so in that case OnNodeType is called
// directly; otherwise the toggle calls it. The constructor's SetNodeType(0) takes the first way,
// as button 0 is checked already.
void TfmInitNode::SetNodeType(int index) {
    if (NodeTypeIndex() == index) OnNodeType();
    else rgNodeType->button(index)->setChecked(true);
}

void TfmInitNode::OnNodeType() {
    // CopyFromRegistry sets only the fields that its type has. A regional centre sets no
    // District_id, for example, so one left by an earlier choice of a district centre has to go
    // here.
    kv::core::ClearNodeFields(node_);
    const auto type = NodeType(NodeTypeIndex());
    const bool registry = type == NodeType::Institution || type == NodeType::Faculty;
    if (registry) {
        kv::core::RebuildQueryFilter(0, qrGetZaklady, SchoolFilter.get(), 1);
    } else {
        // Centres take nothing from the institution list. Closing it also makes OnRegistryMove
        // skip the caption and the grid.
        qrGetZaklady.close();
    }
    // Needed after both branches, or the grid would go on showing the rows from before the change.
    model_->reload();
    panelRegistry->setVisible(registry);
    lblFaculty->setVisible(type == NodeType::Faculty);
    cbFaculty->setVisible(type == NodeType::Faculty);
    for (QWidget* w : {static_cast<QWidget*>(lblRegion), static_cast<QWidget*>(cbRegion)}) w->setVisible(!registry);
    lblDistrict->setVisible(type == NodeType::DistrictCentre);
    cbDistrict->setVisible(type == NodeType::DistrictCentre);
    OnRegistryMove();
}

void TfmInitNode::OnRegistryMove() {
    if (qrGetZaklady.isOpen()) {
        // The caption counts from 1: the row at index 0 of 40 is shown as 1 of 40, and an index of
        // -1 gives 0.
        lblZaklad->setText(kv::core::SchoolCountCaption(qrGetZaklady.currentIndex() + 1, qrGetZaklady.rowCount(),
                                                        SchoolFilter ? std::optional<QString>(SchoolFilter->Description)
                                                                     : std::nullopt));
        const int row = qrGetZaklady.currentIndex();
        // Moving the grid raises currentRowChanged, which calls this function again. The second
        // pass finds grid and query on the same row and moves nothing, so the nesting ends there.
        if (row >= 0 && gridZaklady->currentIndex().row() != row) gridZaklady->setCurrentIndex(model_->index(row, 0));
    }
    if (NodeType(NodeTypeIndex()) == NodeType::Faculty) LoadFaculties();
    UpdateNext();
}

// Refills the faculties of the current institution, keeping NodeFacultyIds parallel to the box.
// Without a current row both stay empty.
void TfmInitNode::LoadFaculties() {
    // Clearing and adding entries would otherwise call UpdateNext on a half-filled box; the
    // caller, OnRegistryMove, calls it once at the end.
    const QSignalBlocker block(cbFaculty);
    cbFaculty->clear();
    NodeFacultyIds.clear();
    if (const auto row = qrGetZaklady.current()) {
        QSqlQuery q = dm_.dbKVELOR.exec(QStringLiteral("select Fname, Faculty_id from Faculty where School_id=:S order by rowid"),
                                        {{QStringLiteral("S"), row->value(QStringLiteral("School_id"))}});
        while (q.next()) {
            cbFaculty->addItem(q.value(0).toString());
            NodeFacultyIds << q.value(1).toString();
        }
    }
    // A single faculty is chosen for the operator. With none or several the index is -1, which
    // keeps Next disabled until one is picked.
    cbFaculty->setCurrentIndex(cbFaculty->count() == 1 ? 0 : -1);
}

// Puts the blank entry first, so index 0 means no district, and then adds the districts of the
// chosen region. districtIds_ keeps the ids at the same indexes.
void TfmInitNode::LoadDistricts() {
    const QSignalBlocker block(cbDistrict);
    cbDistrict->clear();
    districtIds_.clear();
    cbDistrict->addItem(kBlank);
    districtIds_ << QString();
    const int region = cbRegion->currentIndex();
    // Skips the blank region at 0 and the empty state at -1. Index 2, for example, reads
    // regionIds_ at 2, the id of the second region from the table.
    if (region > 0) {
        QSqlQuery q = dm_.dbKVELOR.exec(
            QStringLiteral("select DISTRICT_ID, DISTRICT_NAME from District where REGION_ID=:R order by DISTRICT_ID"),
            {{QStringLiteral("R"), regionIds_.at(region)}});
        while (q.next()) {
            districtIds_ << q.value(0).toString();
            cbDistrict->addItem(q.value(1).toString());
        }
    }
    cbDistrict->setCurrentIndex(0);
}

// Works out from the current page whether the wizard may go on. CopyFromRegistry relies on these
// conditions and does not check the choice again, so loosening one here means adding a check
// there.
void TfmInitNode::UpdateNext() {
    bool enabled = false;
    switch (Page()) {
    case 0:
        switch (NodeType(NodeTypeIndex())) {
        case NodeType::Institution: enabled = qrGetZaklady.isOpen() && !qrGetZaklady.isEmpty(); break;
        case NodeType::Faculty: enabled = cbFaculty->currentIndex() >= 0; break;
        // The text is compared as well, so a district whose name is just a blank does not count as
        // a choice.
        case NodeType::DistrictCentre: enabled = cbDistrict->currentIndex() > 0 && cbDistrict->currentText() != kBlank; break;
        case NodeType::RegionalCentre: enabled = cbRegion->currentIndex() > 0; break;
        }
        break;
    // Of the requisites only the name is required; the other edits may stay empty.
    case 1: enabled = !edtNodeName->text().isEmpty(); break;
    case 2: enabled = operatorPage->CanFinish(); break;
    }
    btnNext->setEnabled(enabled);
}

void TfmInitNode::UpdatePageButtons() {
    // Once a key has been made the wizard can only finish or be cancelled.
    btnBack->setVisible(Page() > 0 && !keyMade_);
    UpdateNext();
}

// Turns the choice of page 0 into fields of the node row. Institutions and faculties take contacts
// and ids from the registry row; centres take their ids from the boxes and compose a name.
void TfmInitNode::CopyFromRegistry() {
    const auto type = NodeType(NodeTypeIndex());
    auto set = [this](const char* field, const QVariant& v) { SetFieldValue(node_, QString::fromLatin1(field), v); };
    QString name;
    if (type == NodeType::Institution || type == NodeType::Faculty) {
        // The optional is dereferenced without a test because Next was enabled: an institution
        // needs a list with rows, and a faculty can be chosen only if LoadFaculties had a current
        // row to read.
        const QSqlRecord row = *qrGetZaklady.current();
        set("Node_Email", row.value(QStringLiteral("Resp_email")));
        set("Node_Phones", row.value(QStringLiteral("Resp_phone")));
        set("Node_Adress", row.value(QStringLiteral("Address")));
        set("Node_webpage", row.value(QStringLiteral("Www")));
        set("Region_id", row.value(QStringLiteral("Region_id")));
        set("District_id", row.value(QStringLiteral("District_id")));
        set("Ministry_id", row.value(QStringLiteral("Ministry_id")));
        const QString nname = row.value(QStringLiteral("Nname")).toString();
        name = type == NodeType::Institution ? nname : FacultyNodeName(cbFaculty->currentText(), nname);
    } else {
        const QString region = regionIds_.value(cbRegion->currentIndex());
        set("Region_id", region);
        if (type == NodeType::DistrictCentre) {
            set("District_id", districtIds_.value(cbDistrict->currentIndex()));
            // District first, then region, joined by a comma and a space.
            name = cbDistrict->currentText() + QStringLiteral(", ") + cbRegion->currentText();
        } else {
            // A regional centre takes its name and phone from the Region row; if the row is not
            // found, the text of the box serves as the name and the phone is left as it was.
            QSqlQuery q = dm_.dbKVELOR.exec(QStringLiteral("select OUO_NAME, OUO_RESP_PHONE from Region where REGION_ID=:R"),
                                            {{QStringLiteral("R"), region}});
            if (q.next()) {
                set("Node_Phones", q.value(1));
                name = q.value(0).toString();
            } else {
                name = cbRegion->currentText();
            }
        }
    }
    set("Node_Name", WithDatePart(name, QDateTime::currentDateTime()));
}

// Writes the edits of page 1 into the node row. An empty edit becomes a null value and not an
// empty string; Next reads both back as empty text.
void TfmInitNode::FillNodeRow() {
    auto put = [this](const char* field, QLineEdit* edit) {
        SetFieldValue(node_, QString::fromLatin1(field), edit->text().isEmpty() ? QVariant() : QVariant(edit->text()));
    };
    put("Node_Name", edtNodeName);
    put("Node_Email", edtNodeEmail);
    put("Node_Phones", edtNodePhones);
    put("Node_Adress", edtNodeAdress);
    put("Node_webpage", edtNodeWebpage);
}

void TfmInitNode::Next() {
    // Guards calls that do not come from the button, so no page can be left while its condition
    // fails.
    if (!btnNext->isEnabled()) return;
    switch (Page()) {
    case 0: {
        // Runs again each time page 0 is left, so fields set by the copy replace what was typed on
        // page 1. An e-mail typed for a district centre survives Back and Next, because Back
        // stored it in the row and the copy sets none for that type.
        CopyFromRegistry();
        auto text = [this](const char* f) { return FieldValue(node_, QString::fromLatin1(f)).toString(); };
        edtNodeName->setText(text("Node_Name"));
        edtNodeEmail->setText(text("Node_Email"));
        edtNodePhones->setText(text("Node_Phones"));
        edtNodeAdress->setText(text("Node_Adress"));
        edtNodeWebpage->setText(text("Node_webpage"));
        pages->setCurrentIndex(1);
        break;
    }
    case 1:
        // Stored before the operator page appears, so the row already holds the requisites while a
        // key is made there.
        FillNodeRow();
        pages->setCurrentIndex(2);
        // Done on the first entry alone: coming back to this page later keeps the tab the operator
        // was on. CheckChanges below runs at each entry.
        if (!operatorStarted_) {
            operatorStarted_ = true;
            operatorPage->StoreValues();
            operatorPage->tabs->setCurrentIndex(0);
            operatorPage->cbPost->setFocus();
        }
        operatorPage->CheckChanges();
        break;
    // Finish either closes the wizard or leaves it on this page, so the buttons need no update.
    case 2: Finish(); return;
    }
    // The edits were filled while page 0 was still current, so Next was judged by that page's
    // rule; now it is judged by the new page's.
    UpdatePageButtons();
}

void TfmInitNode::Back() {
    // Repeats the rule that hides the button, so that it also holds for a direct call.
    if (Page() == 0 || keyMade_) return;
    // Page 1 is the only page whose text has to be stored on the way back; the operator page keeps
    // its data in its own widgets.
    if (Page() == 1) FillNodeRow();
    pages->setCurrentIndex(Page() - 1);
    UpdatePageButtons();
}

// Takes the folder chosen on the operator page when none is given, as the page's own request does.
void TfmInitNode::GenerateKey(const QString& folder) {
    const QString target = folder.isEmpty() ? operatorPage->ChosenKeyFolder() : folder;
    try {
        // keyMade_ is set on success and nowhere set back, so a later attempt that fails does not
        // open the way back again.
        if (operatorPage->GenerateKey(signer_, FieldValue(node_, QStringLiteral("Node_Id")).toString(), target)) keyMade_ = true;
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
    }
    // Also runs after a failure; on success it hides Back and lets CanFinish decide about Next.
    UpdatePageButtons();
}

void TfmInitNode::Finish() {
    FillNodeRow();
    kv::db::FieldValues agent = operatorPage->AgentRow();
    std::optional<QSqlRecord> institution;
    // The registry row is passed for an institution alone. A faculty is picked through the same
    // list, but gets an empty optional here.
    if (NodeType(NodeTypeIndex()) == NodeType::Institution) institution = qrGetZaklady.current();
    try {
        FinishFirstStart(dm_, signer_, node_, agent, institution);
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
        // The wizard stays on the last page with its data, and Next starts the finish again.
        return;
    }
    accept();
}

// Cancel, Esc and closing the window all come here, so the list is closed on each of these ways
// out.
void TfmInitNode::reject() {
    qrGetZaklady.close();
    QDialog::reject();
}

// Replaces the institution registry with the one in the chosen archive. If that cannot be read, it
// falls back to the archive found in AppDir, tells the operator, and loads what it has. The list
// is closed for the whole time and opened again at the end, so no query stands on the table while
// it is loaded.
void TfmInitNode::LoadOtherRegistry(const QString& archive) {
    qrGetZaklady.close();
    model_->reload();
    const QString dataDir = kv::core::DataDir;
    const QStringList files = {QStringLiteral("rschool.db"), QStringLiteral("rschool.px")};
    // Old files go first, in any letter case, so that a registry found after unpacking is the
    // archive's and not the one that was there before.
    removeNoCase(dataDir, files);
    try {
        unpackRegistry(archive, dataDir);
    } catch (const std::exception&) {
    }
    QString registry = readableRegistry(dataDir);
    if (registry.isEmpty()) {
        // The chosen archive may have left an unreadable or partial file, which has to go before
        // the second unpacking.
        removeNoCase(dataDir, files);
        const QString shipped = kv::core::FindDictionaryArchive(kv::core::AppDir);
        try {
            if (!shipped.isEmpty()) unpackRegistry(shipped, dataDir);
        } catch (const std::exception&) {
        }
        registry = readableRegistry(dataDir);
        // Shown even when the fallback worked: it tells the operator that the list does not come
        // from the archive chosen.
        kv::sys::showError(this, kMsgNoRegistryInArchive);
    }
    try {
        // With no readable registry from either archive nothing is loaded here, and the list below
        // opens on the table as it stands.
        if (!registry.isEmpty()) kv::core::LoadDictionaryTable(dm_, registry);
    } catch (const KvError& e) {
        kv::sys::showError(this, e.message());
    }
    // Indexes 0 and 1, institution and faculty, show the list; for 2 and 3 it stays closed, as
    // OnNodeType left it. This depends on those two types having the lowest numbers.
    if (NodeTypeIndex() <= int(NodeType::Faculty)) kv::core::RebuildQueryFilter(0, qrGetZaklady, SchoolFilter.get(), 1);
    model_->reload();
    // Brings the caption, the faculties and the Next button in line with the new rows.
    OnRegistryMove();
}

} // namespace kv::hierarchy
