/*
 * Lets the user describe institutions by type, names, head, region, district and ministry, and
 * turns the choice into an SQL condition with a description. The combo boxes hold names only; the
 * codes sit in parallel lists under the same index, so a box and its list must be filled and
 * cleared together. A caller sets SchoolFilter, shows the dialog and after OK takes the result
 * from GetSchoolFilter. showEvent puts the given record into the controls, and OnOk reads them
 * back through the code lists. Districts depend on the region, so they are reloaded when a region
 * is picked or a record is loaded.
 */
#include "hierarchy/frmSearchZaklad.h"

#include "core/dmudata.h"
#include "core/startup.h"
#include "hierarchy/schoolfilter.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace kv::hierarchy {

TfmSearchZaklad* fmSearchZaklad = nullptr;

namespace {
// Box indexes are kept in one byte with 255 for nothing chosen, so only 0 to 254 can be stored.
constexpr std::uint8_t kNoChoice = 255;

// A plain cast would wrap: item 300 would become 44 and later select a different entry. Here -1
// and anything from 255 up become 255, while 254 still passes as itself.
std::uint8_t indexOf(const QComboBox* box) {
    const int i = box->currentIndex();
    return i < 0 || i >= kNoChoice ? kNoChoice : std::uint8_t(i);
}
// An index past the end, such as 12 in a box of 10 items or any index in an empty box, clears the
// choice.
void setIndex(QComboBox* box, std::uint8_t index) { box->setCurrentIndex(index == kNoChoice || index >= box->count() ? -1 : index); }
} // namespace

TfmSearchZaklad::TfmSearchZaklad(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSearchZaklad"));
    setWindowTitle(QStringLiteral("Фільтрування навчальних закладів"));
    auto* group = new QGroupBox(QStringLiteral("Реквізити закладу"), this);
    auto* form = new QFormLayout(group);
    auto box = [this](const char* name) {
        auto* b = new QComboBox(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setEditable(false);
        return b;
    };
    auto edit = [this](const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(width);
        return e;
    };
    cbType = box("cbType");
    edtFullName = edit("edtFullName", 200);
    edtShortName = edit("edtShortName", 200);
    edtPib = edit("edtPib", 80);
    cbRegion = box("cbRegion");
    cbRegion->setMaxVisibleItems(18);
    cbDistrict = box("cbDistrict");
    cbMinistry = box("cbMinistry");
    form->addRow(QStringLiteral("Тип закладу"), cbType);
    form->addRow(QStringLiteral("Повна назва"), edtFullName);
    form->addRow(QStringLiteral("Коротка назва"), edtShortName);
    form->addRow(QStringLiteral("ПІБ керівника"), edtPib);
    form->addRow(QStringLiteral("Регіон"), cbRegion);
    form->addRow(QStringLiteral("Район"), cbDistrict);
    form->addRow(QStringLiteral("Міністерство"), cbMinistry);
    btnClear = new QPushButton(QStringLiteral("Очистити"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnClear);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    resize(480, sizeHint().height());

    connect(btnClear, &QPushButton::clicked, this, &TfmSearchZaklad::Clear);
    connect(btnOk, &QPushButton::clicked, this, &TfmSearchZaklad::OnOk);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // activated fires on a choice by the user, not on setCurrentIndex, so Clear and
    // SetSchoolFilter do not trigger this reload; SetSchoolFilter has to call LoadDistricts
    // itself.
    connect(cbRegion, &QComboBox::activated, this, [this] {
        LoadDistricts();
        UpdateButtons();
    });
    for (QComboBox* b : {cbType, cbDistrict, cbMinistry, cbRegion})
        connect(b, &QComboBox::currentIndexChanged, this, &TfmSearchZaklad::UpdateButtons);
    for (QLineEdit* e : {edtFullName, edtShortName, edtPib}) connect(e, &QLineEdit::textChanged, this, &TfmSearchZaklad::UpdateButtons);
    FillBoxes();
    // Qt selects the first item when items are added to an empty box, so the freshly filled boxes
    // are put back to no choice here.
    Clear();
}

TfmSearchZaklad::~TfmSearchZaklad() {
    // With the pointer reset, later tests of it see no dialog, and the shutdown hook deletes a
    // null pointer, which does nothing.
    if (fmSearchZaklad == this) fmSearchZaklad = nullptr;
}

void TfmSearchZaklad::FillBoxes() {
    // Does nothing once the type box has items, so showEvent can call it on every show. If the
    // database was not open at construction, the boxes stay empty and are filled on a later show.
    if (cbType->count() > 0 || !kv::core::dmData || !kv::core::dmData->IsOpen()) return;
    auto& db = kv::core::dmData->dbKVELOR;
    // Names and codes come from one read of each table, so they match index for index.
    QSqlQuery t = db.exec(QStringLiteral("select NZtyp_id, NZTyp_name from NZTyp order by NZtyp_id"));
    while (t.next()) {
        auto type = std::make_unique<TSchoolType>();
        type->Id = t.value(0).toInt();
        type->Name = t.value(1).toString();
        cbType->addItem(type->Name);
        types_.push_back(std::move(type));
    }
    QSqlQuery r = db.exec(QStringLiteral("select region_name, Cast (Region_id AS integer) from region"));
    while (r.next()) {
        cbRegion->addItem(r.value(0).toString());
        RegionIds << r.value(1).toString();
    }
    QSqlQuery m = db.exec(QStringLiteral("select ministry_name, ministry_id from ministry"));
    while (m.next()) {
        cbMinistry->addItem(m.value(0).toString());
        MinistryIds << m.value(1).toString();
    }
}

void TfmSearchZaklad::LoadDistricts() {
    // Refilling the box sends no index changes, so UpdateButtons does not run from here; callers
    // run it themselves afterwards.
    const QSignalBlocker block(cbDistrict);
    cbDistrict->clear();
    DistrictIds.clear();
    const int region = cbRegion->currentIndex();
    if (region < 0 || region >= RegionIds.size() || !kv::core::dmData || !kv::core::dmData->IsOpen()) return;
    QSqlQuery q = kv::core::dmData->dbKVELOR.exec(
        QStringLiteral("select district_name, Cast(district_id AS integer) from district where Cast (Region_id AS integer)=:R"),
        {{QStringLiteral("R"), RegionIds.at(region).toInt()}});
    while (q.next()) {
        cbDistrict->addItem(q.value(0).toString());
        DistrictIds << q.value(1).toString();
    }
    cbDistrict->setCurrentIndex(-1);
}

void TfmSearchZaklad::UpdateButtons() {
    const bool any = cbType->currentIndex() >= 0 || cbRegion->currentIndex() >= 0 || cbDistrict->currentIndex() >= 0 ||
                     cbMinistry->currentIndex() >= 0 || !edtFullName->text().isEmpty() || !edtShortName->text().isEmpty() ||
                     !edtPib->text().isEmpty();
    btnOk->setEnabled(any);
    btnClear->setEnabled(any);
}

void TfmSearchZaklad::Clear() {
    for (QComboBox* b : {cbType, cbRegion, cbDistrict, cbMinistry}) b->setCurrentIndex(-1);
    for (QLineEdit* e : {edtFullName, edtShortName, edtPib}) e->clear();
    UpdateButtons();
}

void TfmSearchZaklad::SetSchoolFilter(const kv::core::TSchoolFilter& f) {
    setIndex(cbType, f.ZakladTypeIndex);
    edtFullName->setText(f.FullName);
    edtShortName->setText(f.ShortName);
    edtPib->setText(f.PIB);
    setIndex(cbRegion, f.RegionIndex);
    // The district list must belong to the record's region before the district index is applied;
    // in the other order LoadDistricts would wipe the choice just made.
    LoadDistricts();
    setIndex(cbDistrict, f.DistrictIndex);
    setIndex(cbMinistry, f.MinistryIndex);
    UpdateButtons();
}

std::unique_ptr<kv::core::TSchoolFilter> TfmSearchZaklad::GetSchoolFilter() const {
    auto f = std::make_unique<kv::core::TSchoolFilter>();
    f->ZakladTypeIndex = indexOf(cbType);
    f->FullName = edtFullName->text();
    f->ShortName = edtShortName->text();
    f->PIB = edtPib->text();
    f->RegionIndex = indexOf(cbRegion);
    f->DistrictIndex = indexOf(cbDistrict);
    f->MinistryIndex = indexOf(cbMinistry);
    // These two strings come from the last OnOk, not from the controls: typing since then, or a
    // record loaded by SetSchoolFilter, does not change them.
    f->SQLCondition = condition_;
    f->Description = description_;
    f->CutToWidths();
    return f;
}

void TfmSearchZaklad::showEvent(QShowEvent* event) {
    FillBoxes();
    if (SchoolFilter) SetSchoolFilter(*SchoolFilter);
    else Clear();
    UpdateButtons();
    QDialog::showEvent(event);
}

void TfmSearchZaklad::OnOk() {
    SchoolFilterChoice c;
    // Gives the code behind the chosen item, or none when nothing is chosen, and then the matching
    // fields of the choice keep their defaults.
    auto at = [](const QComboBox* box, const QStringList& ids) -> std::optional<QString> {
        const int i = box->currentIndex();
        if (i < 0 || i >= ids.size()) return std::nullopt;
        return ids.at(i);
    };
    if (const int i = cbType->currentIndex(); i >= 0 && i < int(types_.size())) {
        c.typeId = types_[size_t(i)]->Id;
        c.typeText = cbType->currentText();
    }
    if (const auto r = at(cbRegion, RegionIds)) {
        c.regionCode = r->toInt();
        c.regionText = cbRegion->currentText();
    }
    if (const auto d = at(cbDistrict, DistrictIds)) {
        c.districtCode = d->toInt();
        c.districtText = cbDistrict->currentText();
    }
    if (const auto m = at(cbMinistry, MinistryIds)) {
        c.ministryCode = *m;
        c.ministryText = cbMinistry->currentText();
    }
    c.fullName = edtFullName->text();
    c.shortName = edtShortName->text();
    c.pib = edtPib->text();
    BuildSchoolFilter(c, condition_, description_);
    accept();
}

void CreateSearchZaklad() {
    if (fmSearchZaklad) return;
    fmSearchZaklad = new TfmSearchZaklad;
    // The dialog has no parent to delete it, so this hook does. The early return above keeps a
    // second call from adding another dialog or hook.
    kv::core::startupHooks().shutdown.push_back([] { delete fmSearchZaklad; });
}

} // namespace kv::hierarchy
