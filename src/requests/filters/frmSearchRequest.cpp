#include "requests/filters/frmSearchRequest.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "requests/filters/datebox.h"
#include "requests/filters/filterpieces.h"
#include "requests/frmSelectSpec.h"
#include "requests/gates.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::requests::filters {

using kv::core::TRequestFilter;

TfmSearchRequest* fmSearchRequest = nullptr;

namespace {

void copyPair(DateBox* from, DateBox* to) {
    if (from->isSet()) to->setValue(from->value());
    else if (to->isSet()) from->setValue(to->value());
}

void setPos(QComboBox* cb, int pos) { cb->setCurrentIndex(pos >= 0 && pos < cb->count() ? pos : -1); }

} // namespace

TfmSearchRequest::TfmSearchRequest(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSearchRequest"));
    setWindowTitle(QStringLiteral("Фільтрування заявок"));
    auto* grid = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* a, QWidget* b = nullptr, QWidget* c = nullptr) {
        auto* l = new QLabel(caption, this);
        grid->addWidget(l, row, 0);
        if (!b) grid->addWidget(a, row, 1, 1, 3);
        else {
            grid->addWidget(a, row, 1);
            grid->addWidget(b, row, 2);
            if (c) grid->addWidget(c, row, 3);
        }
        ++row;
        return l;
    };
    cbOkr = new QComboBox(this);
    addRow(QStringLiteral("Тип документа :"), cbOkr);
    deCertFrom = new DateBox(this);
    deCertTo = new DateBox(this);
    btnCertEq = new QPushButton(QStringLiteral("="), this);
    addRow(QStringLiteral("Дата видачі з / по :"), deCertFrom, deCertTo, btnCertEq);
    cbFaculty = new QComboBox(this);
    addRow(QStringLiteral("Факультет :"), cbFaculty);
    cbGroup = new QComboBox(this);
    cbGroup->setEditable(true);
    addRow(QStringLiteral("Група :"), cbGroup);
    edSpecCode = new QLineEdit(this);
    edSpecCode->setReadOnly(true);
    edSpecName = new QLineEdit(this);
    edSpecName->setReadOnly(true);
    btnSelectSpec = new QPushButton(QStringLiteral("Вибрати..."), this);
    addRow(QStringLiteral("Спеціальність :"), edSpecCode, edSpecName, btnSelectSpec);
    cbQual = new QComboBox(this);
    cbQual->setEditable(true);
    addRow(QStringLiteral("Кваліфікація :"), cbQual);
    deTerminFrom = new DateBox(this);
    deTerminTo = new DateBox(this);
    btnTerminEq = new QPushButton(QStringLiteral("="), this);
    addRow(QStringLiteral("Дата заверш. дії док-та з / по :"), deTerminFrom, deTerminTo, btnTerminEq);
    edPib = new QLineEdit(this);
    edPib->setMaxLength(80);
    addRow(QStringLiteral("Містить анкету з ПІБ :"), edPib);
    cbSignStatus = new QComboBox(this);
    cbSignStatus->addItems(kSignStatusItems);
    lblSignStatus = addRow(QStringLiteral("Підпис заявки :"), cbSignStatus);
    cbSend = new QComboBox(this);
    cbSend->addItems(kSendItems);
    lblSend = addRow(QStringLiteral("Відправка заявки :"), cbSend);

    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnOk->setDefault(true);
    btnClear = new QPushButton(QStringLiteral("Очистити"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClear);
    buttons->addWidget(btnOk);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    cbGroup->lineEdit()->setMaxLength(100);
    cbQual->lineEdit()->setMaxLength(200);

    auto update = [this] { updateButtons(); };
    for (QComboBox* cb : {cbOkr, cbFaculty, cbSignStatus, cbSend})
        connect(cb, qOverload<int>(&QComboBox::currentIndexChanged), this, update);
    for (QComboBox* cb : {cbGroup, cbQual}) connect(cb, &QComboBox::editTextChanged, this, update);
    for (DateBox* d : {deCertFrom, deCertTo, deTerminFrom, deTerminTo}) connect(d, &DateBox::valueChanged, this, update);
    connect(edPib, &QLineEdit::textChanged, this, update);
    connect(edSpecCode, &QLineEdit::textChanged, this, update);
    // Only the operator's choice of a faculty narrows the groups and qualifications offered.
    connect(cbFaculty, qOverload<int>(&QComboBox::activated), this, [this](int pos) { fillGroupsAndQuals(pos); });
    connect(btnCertEq, &QPushButton::clicked, this, [this] { copyPair(deCertFrom, deCertTo); });
    connect(btnTerminEq, &QPushButton::clicked, this, [this] { copyPair(deTerminFrom, deTerminTo); });
    connect(btnSelectSpec, &QPushButton::clicked, this, [this] { selectSpec(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { clearAll(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    fillOkr();
    clearAll();
}

void TfmSearchRequest::fillOkr() {
    cbOkr->clear();
    okrIds_.clear();
    if (!kv::core::dmData) return;
    QStringList names;
    kv::core::dmData->getitems(names, QStringLiteral("select Okr_name from Okr order by Okr_id"));
    kv::core::dmData->getitems(okrIds_, QStringLiteral("select Okr_id from Okr order by Okr_id"));
    cbOkr->addItems(names);
    cbOkr->setCurrentIndex(-1);
}

void TfmSearchRequest::fillFaculties() {
    QStringList names;
    facultyIds_.clear();
    if (kv::core::dmData) {
        const kv::db::Params p = {{QStringLiteral("School_id"), SchoolId}};
        kv::core::dmData->getitems(names, QStringLiteral("select Fname from Faculty where School_id=:School_id order by Fname collate CP1251, Faculty_id"), p);
        kv::core::dmData->getitems(facultyIds_,
                                   QStringLiteral("select Faculty_id from Faculty where School_id=:School_id order by Fname collate CP1251, Faculty_id"), p);
    }
    const QSignalBlocker block(cbFaculty);
    cbFaculty->clear();
    cbFaculty->addItems(names);
    cbFaculty->setCurrentIndex(-1);
}

void TfmSearchRequest::fillGroupsAndQuals(int facultyPos) {
    QStringList groups, quals;
    if (kv::core::dmData) {
        const bool faculty = facultyPos >= 0 && facultyPos < facultyIds_.size();
        kv::db::Params p = {{QStringLiteral("School_id"), SchoolId}};
        const QString where = faculty ? QStringLiteral(" where School_id=:School_id and Faculty_id=:Faculty_id")
                                      : QStringLiteral(" where School_id=:School_id and Faculty_id is null");
        if (faculty) p.append({QStringLiteral("Faculty_id"), facultyIds_.at(facultyPos)});
        kv::core::dmData->getitems(groups, QStringLiteral("select Group_name from Groups") + where + QStringLiteral(" order by Group_name collate CP1251"), p);
        kv::core::dmData->getitems(quals, QStringLiteral("select Qual_name from Qual") + where + QStringLiteral(" order by Qual_name collate CP1251"), p);
    }
    // The typed texts survive the refill.
    for (auto [cb, items] : {std::pair{cbGroup, &groups}, std::pair{cbQual, &quals}}) {
        const QString typed = cb->currentText();
        const QSignalBlocker block(cb);
        cb->clear();
        cb->addItems(*items);
        cb->setCurrentIndex(-1);
        cb->setEditText(typed);
    }
    updateButtons();
}

void TfmSearchRequest::Open() {
    fillFaculties();
    fillGroupsAndQuals(-1);
    if (CurrentFilter) restore(CurrentFilter);
    else clearAll();
    const bool own = TablePrefix.isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(cbSignStatus), static_cast<QWidget*>(lblSignStatus),
                       static_cast<QWidget*>(cbSend), static_cast<QWidget*>(lblSend)})
        w->setVisible(own);
    updateButtons();
}

void TfmSearchRequest::showEvent(QShowEvent* event) {
    Open();
    QDialog::showEvent(event);
}

void TfmSearchRequest::hideEvent(QHideEvent* event) {
    if (result() != QDialog::Accepted) TablePrefix.clear();
    QDialog::hideEvent(event);
}

void TfmSearchRequest::restore(const TRequestFilter* f) {
    restoring_ = true;
    setPos(cbOkr, f->OkrIndex);
    setPos(cbFaculty, f->FacultyIndex);
    setPos(cbSignStatus, f->SignStatusIndex);
    setPos(cbSend, f->SendIndex);
    deCertFrom->setValue(f->CertificatedFrom);
    deCertTo->setValue(f->CertificatedTo);
    deTerminFrom->setValue(f->TerminFrom);
    deTerminTo->setValue(f->TerminTo);
    cbGroup->setEditText(f->Group);
    cbQual->setEditText(f->Qual);
    setSpecCode(f->SpecCode);
    edPib->setText(f->Pib);
    restoring_ = false;
    updateButtons();
}

void TfmSearchRequest::clearAll() {
    restoring_ = true;
    for (QComboBox* cb : {cbOkr, cbFaculty, cbSignStatus, cbSend}) cb->setCurrentIndex(-1);
    for (DateBox* d : {deCertFrom, deCertTo, deTerminFrom, deTerminTo}) d->setValue({});
    cbGroup->setEditText({});
    cbQual->setEditText({});
    setSpecCode({});
    edPib->clear();
    restoring_ = false;
    updateButtons();
}

void TfmSearchRequest::setSpecCode(const QString& code) {
    edSpecCode->setText(code);
    edSpecName->setText(code.isEmpty() ? QString() : kv::core::SpecialityName(code));
}

void TfmSearchRequest::selectSpec() {
    TfmSelectSpec* picker = SpecPicker ? SpecPicker : fmSelectSpec;
    if (!picker) return;
    picker->StartName = edSpecName->text();
    if (picker->exec() == QDialog::Accepted) setSpecCode(picker->SpecCode);
}

void TfmSearchRequest::SetFac(const QString& facultyId) { cbFaculty->setCurrentIndex(int(facultyIds_.indexOf(facultyId))); }

void TfmSearchRequest::SetOkr(const QString& okrId) { cbOkr->setCurrentIndex(int(okrIds_.indexOf(okrId))); }

void TfmSearchRequest::SetSignStatus(int position) { setPos(cbSignStatus, position); }

void TfmSearchRequest::SetSending(int position) { setPos(cbSend, position); }

void TfmSearchRequest::updateButtons() {
    if (restoring_) return;
    const bool cert = deCertFrom->isSet() || deCertTo->isSet();
    const bool termin = deTerminFrom->isSet() || deTerminTo->isSet();
    const bool any = cbOkr->currentIndex() >= 0 || cbFaculty->currentIndex() >= 0 || cbSignStatus->currentIndex() >= 0 ||
                     cbSend->currentIndex() >= 0 || cert || termin || !cbGroup->currentText().isEmpty() ||
                     !cbQual->currentText().isEmpty() || !edSpecCode->text().isEmpty() || !edPib->text().isEmpty();
    bool typo = false;
    for (const DateBox* d : {deCertFrom, deCertTo, deTerminFrom, deTerminTo}) typo = typo || d->hasError();
    btnOk->setEnabled(any && !typo);
    btnClear->setEnabled(any || typo);
    btnCertEq->setEnabled(cert);
    btnTerminEq->setEnabled(termin);
    const bool cancelled = cbSignStatus->currentIndex() == 2;
    cbSend->setEnabled(!cancelled);
    lblSend->setEnabled(!cancelled);
}

TRequestFilter TfmSearchRequest::state() const {
    TRequestFilter f;
    f.OkrIndex = qint16(cbOkr->currentIndex());
    f.FacultyIndex = qint16(cbFaculty->currentIndex());
    f.SignStatusIndex = qint16(cbSignStatus->currentIndex());
    f.SendIndex = qint16(cbSend->currentIndex());
    f.CertificatedFrom = deCertFrom->value();
    f.CertificatedTo = deCertTo->value();
    f.TerminFrom = deTerminFrom->value();
    f.TerminTo = deTerminTo->value();
    f.Group = cbGroup->currentText();
    f.SpecCode = edSpecCode->text();
    f.Qual = cbQual->currentText();
    f.Pib = edPib->text();
    return f;
}

std::unique_ptr<TRequestFilter> TfmSearchRequest::GetRequestFilter() {
    auto f = std::make_unique<TRequestFilter>(state());
    RequestFilterLists lists;
    lists.okrIds = okrIds_;
    lists.facultyIds = facultyIds_;
    for (int i = 0; i < cbFaculty->count(); ++i) lists.facultyNames << cbFaculty->itemText(i);
    lists.tablePrefix = TablePrefix;
    lists.nodeId = kv::core::CurrentNodeId;
    lists.newPackNumber = kv::requests::NewPackNumber();
    TablePrefix.clear();
    BuildRequestFilterPieces(*f, lists);
    return f;
}

} // namespace kv::requests::filters
