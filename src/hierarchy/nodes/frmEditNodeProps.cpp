/*
 * Builds the form for one node's details, fills it from a database row and hands the result back
 * as field values; it does not write to the database. Load fills the lists and controls and ends
 * with StoreValues, which keeps the starting texts in stored_. From then on an edit leads to
 * checkediting, which compares the current texts with stored_, marks the captions and switches the
 * OK button. One instance is shared through EditNodePropsDialog and reused, so Load has to run
 * before exec, and Values is read once the dialog is accepted.
 */
#include "hierarchy/nodes/frmEditNodeProps.h"

#include "core/dmudata.h"
#include "core/util.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace kv::hierarchy {

TfmEditNodeProps* fmEditNodeProps = nullptr;

// Creates the dialog on first use and without a parent, so no Qt parent deletes it. The shutdown
// hook set in RegisterNodesWindows does that and resets the pointer.
TfmEditNodeProps& EditNodePropsDialog() {
    if (!fmEditNodeProps) fmEditNodeProps = new TfmEditNodeProps;
    return *fmEditNodeProps;
}

namespace {
// The control arrives without a parent. Adding it to the box's own layout makes the box its
// parent, so it is freed together with the dialog.
QGroupBox* group(QWidget* parent, QVBoxLayout* layout, const char* name, const QString& title, QWidget* control) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    (new QVBoxLayout(g))->addWidget(control);
    layout->addWidget(g);
    return g;
}
QLineEdit* edit(const char* name, int maxLength) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    // The limit holds for setText too: a longer value from the row is cut to it on loading.
    e->setMaxLength(maxLength);
    return e;
}
QComboBox* lookup(const char* name) {
    auto* b = new QComboBox;
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
// Refills a list with column 0 as the hidden code and column 1 as the shown name. Row 0 is a blank
// entry with a null code, meaning that nothing is chosen. The list's signals are blocked, so a
// refill does not start the change handlers; a caller that needs them has to call them itself.
void fill(QComboBox* box, kv::db::Database& db, const QString& sql, const kv::db::Params& params = {}) {
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(QString(), QVariant());
    QSqlQuery q = db.exec(sql, params);
    while (q.next()) box->addItem(q.value(1).toString(), q.value(0));
}
// Selects by code, also without signals. A null or empty code gives the blank row 0; a code the
// list does not hold makes findData return -1, which becomes 0 as well.
void choose(QComboBox* box, const QVariant& code) {
    const QSignalBlocker block(box);
    const int i = code.isNull() || code.toString().isEmpty() ? 0 : box->findData(code.toString());
    box->setCurrentIndex(i < 0 ? 0 : i);
}
// Removes a two-character mark: "* Район" becomes "Район", and an unmarked caption comes back
// unchanged.
QString bare(const QString& c) { return c.startsWith('*') || c.startsWith('?') ? c.mid(2) : c; }
} // namespace

TfmEditNodeProps::TfmEditNodeProps(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmEditNodeProps"));
    setWindowTitle(QStringLiteral("Редагування реквізитів вузла"));
    auto* layout = new QVBoxLayout(this);
    dbeNodeName = edit("dbeNodeName", 200);
    dbeNodeEmail = edit("dbeNodeEmail", 100);
    dbeNodePhones = edit("dbeNodePhones", 100);
    dbeNodeAddress = edit("dbeNodeAddress", 200);
    dbeHomepage = edit("dbeHomepage", 100);
    rxdblcRegion = lookup("rxdblcRegion");
    rxdblcDistrict = lookup("rxdblcDistrict");
    rxdblcMinistry = lookup("rxdblcMinistry");
    gbNodeName = group(this, layout, "gbNodeName", QStringLiteral("Назва вузла"), dbeNodeName);
    gbNodeEmail = group(this, layout, "gbNodeEmail", QStringLiteral("Адреса електронної пошти"), dbeNodeEmail);
    gbNodePhones = group(this, layout, "gbNodePhones", QStringLiteral("Контактні телефони"), dbeNodePhones);
    gbNodeAddress = group(this, layout, "gbNodeAddress", QStringLiteral("Поштова адреса"), dbeNodeAddress);
    gbNodeHomepage = group(this, layout, "gbNodeHomepage", QStringLiteral("Домашня сторінка"), dbeHomepage);
    gbNodeRegion = group(this, layout, "gbNodeRegion", QStringLiteral("Регіон"), rxdblcRegion);
    gbNodeDistrict = group(this, layout, "gbNodeDistrict", QStringLiteral("Район"), rxdblcDistrict);
    gbNodeMinistry = group(this, layout, "gbNodeMinistry", QStringLiteral("Міністерство"), rxdblcMinistry);
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // The trimmed text is written back because ChangeNodeProps reads dbeNodeName directly
        // after the dialog closes. This can fire checkediting again, but currentValues trims as
        // well, so the marks do not change.
        for (QLineEdit* e : {dbeNodeName, dbeNodeEmail, dbeNodePhones, dbeNodeAddress, dbeHomepage}) e->setText(e->text().trimmed());
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QLineEdit* e : {dbeNodeName, dbeNodeEmail, dbeNodePhones, dbeNodeAddress, dbeHomepage})
        connect(e, &QLineEdit::textChanged, this, &TfmEditNodeProps::checkediting);
    // The region is left out of the loop below because its change must first rebuild the
    // districts. fill blocks the district list's signals, so checkediting is called here by hand,
    // after the refill, when the district is already blank.
    connect(rxdblcRegion, &QComboBox::currentIndexChanged, this, [this] {
        fillDistricts(rxdblcRegion->currentData().toString());  // the district starts empty again
        checkediting();
    });
    for (QComboBox* b : {rxdblcDistrict, rxdblcMinistry}) connect(b, &QComboBox::currentIndexChanged, this, &TfmEditNodeProps::checkediting);
}

void TfmEditNodeProps::fillDistricts(const QString& regionId) {
    // dm_ is null until the first Load, so before that there is no database to read from.
    if (!dm_) return;
    fill(rxdblcDistrict, dm_->dbKVELOR,
         QStringLiteral("select DISTRICT_ID, DISTRICT_NAME from District where REGION_ID=:r order by DISTRICT_NAME collate CP1251"),
         {{QStringLiteral("r"), regionId}});
}

// The order matters. dm_ is set first because fillDistricts needs it, and stored_ is emptied so
// that the setText calls below do not make checkediting compare half-loaded controls. The region
// is chosen before the districts are read, since their query takes its code, and the district
// after its list is filled. choose blocks signals, so the region handler does not run and the
// districts have to be filled here.
void TfmEditNodeProps::Load(kv::core::TdmData& dm, const QSqlRecord& node) {
    dm_ = &dm;
    stored_.clear();
    auto& db = dm.dbKVELOR;
    const bool regions = dm.tblRegion.exists(), ministries = dm.tblMinistry.exists();
    if (regions) fill(rxdblcRegion, db, QStringLiteral("select REGION_ID, REGION_NAME from Region order by REGION_NAME collate CP1251"));
    if (ministries) fill(rxdblcMinistry, db, QStringLiteral("select MINISTRY_ID, MINISTRY_NAME from Ministry order by MINISTRY_NAME collate CP1251"));
    // The dialog is reused, so captions may still carry marks from the previous node.
    for (QGroupBox* g : groups()) g->setTitle(bare(g->title()));
    dbeNodeName->setText(node.value(QStringLiteral("Node_Name")).toString());
    dbeNodeEmail->setText(node.value(QStringLiteral("Node_Email")).toString());
    dbeNodePhones->setText(node.value(QStringLiteral("Node_Phones")).toString());
    dbeNodeAddress->setText(node.value(QStringLiteral("Node_Adress")).toString());
    dbeHomepage->setText(node.value(QStringLiteral("Node_webpage")).toString());
    choose(rxdblcRegion, node.value(QStringLiteral("Region_id")));
    if (dm.tblDistrict.exists()) fillDistricts(rxdblcRegion->currentData().toString());
    choose(rxdblcDistrict, node.value(QStringLiteral("District_id")));
    choose(rxdblcMinistry, node.value(QStringLiteral("Ministry_id")));
    StoreValues();
}

// The order is shared with currentValues: index 0 is the name, 1 to 4 the other edits, 5 to 7
// region, district and ministry. checkediting pairs the two lists by index, so a new field goes
// into both at the same place.
QList<QGroupBox*> TfmEditNodeProps::groups() const {
    return {gbNodeName, gbNodeEmail, gbNodePhones, gbNodeAddress, gbNodeHomepage, gbNodeRegion, gbNodeDistrict, gbNodeMinistry};
}

QStringList TfmEditNodeProps::currentValues() const {
    QStringList v;
    for (QLineEdit* e : {dbeNodeName, dbeNodeEmail, dbeNodePhones, dbeNodeAddress, dbeHomepage}) v << e->text().trimmed();
    // The lists are compared by the shown name; the code is taken in Values.
    for (QComboBox* b : {rxdblcRegion, rxdblcDistrict, rxdblcMinistry}) v << b->currentText();
    return v;
}

void TfmEditNodeProps::StoreValues() {
    stored_ = currentValues();
    checkediting();
}

void TfmEditNodeProps::checkediting() {
    // An empty stored_ means that Load has not finished, so there is nothing to compare with yet.
    if (stored_.isEmpty()) return;
    const QStringList v = currentValues();
    const auto gs = groups();
    bool anyChanged = false;
    for (int i = 0; i < gs.size(); ++i) {
        // Only the name, index 0, can be reported as empty; the other fields may stay blank. If
        // just the phones differ, title 2 starts with '*' and OK is enabled; typing the old number
        // back removes the mark and disables it.
        gs[i]->setTitle(kv::core::MarkCaption(v[i] != stored_[i], i == 0 && v[0].isEmpty(), gs[i]->title()));
        anyChanged = anyChanged || gs[i]->title().startsWith('*');
    }
    btnOk->setEnabled(!gbNodeName->title().startsWith('?') && anyChanged);
}

// Blank edits become null just as blank codes do. The keys are the column names that Load reads,
// including the spelling Node_Adress, and must stay the same in both places.
kv::db::FieldValues TfmEditNodeProps::Values() const {
    auto text = [](const QLineEdit* e) { const QString t = e->text().trimmed(); return t.isEmpty() ? QVariant() : QVariant(t); };
    auto code = [](const QComboBox* b) { const QString c = b->currentData().toString(); return c.isEmpty() ? QVariant() : QVariant(c); };
    return {{QStringLiteral("Node_Name"), text(dbeNodeName)},       {QStringLiteral("Node_Email"), text(dbeNodeEmail)},
            {QStringLiteral("Node_Phones"), text(dbeNodePhones)},   {QStringLiteral("Node_Adress"), text(dbeNodeAddress)},
            {QStringLiteral("Node_webpage"), text(dbeHomepage)},     {QStringLiteral("Region_id"), code(rxdblcRegion)},
            {QStringLiteral("District_id"), code(rxdblcDistrict)}, {QStringLiteral("Ministry_id"), code(rxdblcMinistry)}};
}

} // namespace kv::hierarchy
