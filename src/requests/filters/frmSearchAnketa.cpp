#include "requests/filters/frmSearchAnketa.h"

#include "requests/filters/datebox.h"
#include "requests/filters/filterpieces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::requests::filters {

using kv::core::TAnketaFilter;

TfmSearchAnketa* fmSearchAnketa = nullptr;

namespace {

void copyPair(DateBox* from, DateBox* to) {
    if (from->isSet()) to->setValue(from->value());
    else if (to->isSet()) from->setValue(to->value());
}

void setPos(QComboBox* cb, std::uint8_t pos) { cb->setCurrentIndex(pos < cb->count() ? pos : -1); }
std::uint8_t posOf(const QComboBox* cb) { return cb->currentIndex() < 0 ? 255 : std::uint8_t(cb->currentIndex()); }

} // namespace

TfmSearchAnketa::TfmSearchAnketa(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSearchAnketa"));
    setWindowTitle(QStringLiteral("Фільтрування анкет"));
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
    edPib = new QLineEdit(this);
    edPib->setMaxLength(80);
    addRow(QStringLiteral("ПІБ :"), edPib);
    cbSex = new QComboBox(this);
    cbSex->addItems(kSexItems);
    addRow(QStringLiteral("Стать :"), cbSex);
    deBirthFrom = new DateBox(this);
    deBirthTo = new DateBox(this);
    btnBirthEq = new QPushButton(QStringLiteral("="), this);
    addRow(QStringLiteral("Дата народження з / по :"), deBirthFrom, deBirthTo, btnBirthEq);
    cbPersDoc = new QComboBox(this);
    cbPersDoc->addItems(kPersDocItems);
    addRow(QStringLiteral("Документ, що засвідчує особу :"), cbPersDoc);
    edSeria = new QLineEdit(this);
    edSeria->setMaxLength(20);
    edNumber = new QLineEdit(this);
    edNumber->setMaxLength(20);
    addRow(QStringLiteral("Серія / номер :"), edSeria, edNumber);
    deStudyBeginFrom = new DateBox(this);
    deStudyBeginTo = new DateBox(this);
    btnStudyBeginEq = new QPushButton(QStringLiteral("="), this);
    addRow(QStringLiteral("Дата початку навчання з / по :"), deStudyBeginFrom, deStudyBeginTo, btnStudyBeginEq);
    deStudyEndFrom = new DateBox(this);
    deStudyEndTo = new DateBox(this);
    btnStudyEndEq = new QPushButton(QStringLiteral("="), this);
    addRow(QStringLiteral("Дата завершення навчання з / по :"), deStudyEndFrom, deStudyEndTo, btnStudyEndEq);
    cbDpClass = new QComboBox(this);
    lblDpClass = addRow(QStringLiteral("Відзнака :"), cbDpClass);
    chkContract = new QCheckBox(kContractCaption, this);
    grid->addWidget(chkContract, row++, 0, 1, 4);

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

    auto update = [this] { updateButtons(); };
    for (QComboBox* cb : {cbSex, cbPersDoc, cbDpClass}) connect(cb, qOverload<int>(&QComboBox::currentIndexChanged), this, update);
    for (QLineEdit* e : {edPib, edSeria, edNumber}) connect(e, &QLineEdit::textChanged, this, update);
    for (DateBox* d : {deBirthFrom, deBirthTo, deStudyBeginFrom, deStudyBeginTo, deStudyEndFrom, deStudyEndTo})
        connect(d, &DateBox::valueChanged, this, update);
    connect(chkContract, &QCheckBox::toggled, this, update);
    connect(btnBirthEq, &QPushButton::clicked, this, [this] { copyPair(deBirthFrom, deBirthTo); });
    connect(btnStudyBeginEq, &QPushButton::clicked, this, [this] { copyPair(deStudyBeginFrom, deStudyBeginTo); });
    connect(btnStudyEndEq, &QPushButton::clicked, this, [this] { copyPair(deStudyEndFrom, deStudyEndTo); });
    connect(btnClear, &QPushButton::clicked, this, [this] { clearAll(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { onOk(); });
    clearAll();
}

void TfmSearchAnketa::Open() {
    {
        const QSignalBlocker block(cbDpClass);
        cbDpClass->clear();
        cbDpClass->addItems(DistinctionItems(AnketaOkr));
        cbDpClass->setCurrentIndex(-1);
    }
    const bool shown = DistinctionShown(AnketaOkr);
    cbDpClass->setVisible(shown);
    lblDpClass->setVisible(shown);
    clearAll();
    if (const TAnketaFilter* f = CurrentFilter) {
        restoring_ = true;
        edPib->setText(f->Pib);
        setPos(cbSex, f->SexIndex);
        deBirthFrom->setValue(f->BirthdayFrom);
        deBirthTo->setValue(f->BirthdayTo);
        setPos(cbPersDoc, f->PersDocTypeIndex);
        edSeria->setText(f->Seria);
        edNumber->setText(f->Number);
        deStudyBeginFrom->setValue(f->StudyBeginFrom);
        deStudyBeginTo->setValue(f->StudyBeginTo);
        deStudyEndFrom->setValue(f->StudyEndFrom);
        deStudyEndTo->setValue(f->StudyEndTo);
        if (shown) setPos(cbDpClass, f->DpClassIndex);
        chkContract->setChecked(f->Contract);
        restoring_ = false;
    }
    updateButtons();
}

void TfmSearchAnketa::showEvent(QShowEvent* event) {
    Open();
    QDialog::showEvent(event);
}

void TfmSearchAnketa::clearAll() {
    restoring_ = true;
    for (QLineEdit* e : {edPib, edSeria, edNumber}) e->clear();
    for (QComboBox* cb : {cbSex, cbPersDoc, cbDpClass}) cb->setCurrentIndex(-1);
    for (DateBox* d : {deBirthFrom, deBirthTo, deStudyBeginFrom, deStudyBeginTo, deStudyEndFrom, deStudyEndTo}) d->setValue({});
    chkContract->setChecked(false);
    restoring_ = false;
    updateButtons();
}

void TfmSearchAnketa::updateButtons() {
    if (restoring_) return;
    bool any = chkContract->isChecked();
    for (const QComboBox* cb : {cbSex, cbPersDoc, cbDpClass}) any = any || cb->currentIndex() >= 0;
    for (const QLineEdit* e : {edPib, edSeria, edNumber}) any = any || !e->text().isEmpty();
    bool typo = false;
    for (const DateBox* d : {deBirthFrom, deBirthTo, deStudyBeginFrom, deStudyBeginTo, deStudyEndFrom, deStudyEndTo}) {
        any = any || d->isSet();
        typo = typo || d->hasError();
    }
    btnOk->setEnabled(any && !typo);
    btnClear->setEnabled(any || typo);
}

TAnketaFilter TfmSearchAnketa::state() const {
    TAnketaFilter f;
    f.Pib = edPib->text();
    f.SexIndex = posOf(cbSex);
    f.BirthdayFrom = deBirthFrom->value();
    f.BirthdayTo = deBirthTo->value();
    f.PersDocTypeIndex = posOf(cbPersDoc);
    f.Seria = edSeria->text();
    f.Number = edNumber->text();
    f.StudyBeginFrom = deStudyBeginFrom->value();
    f.StudyBeginTo = deStudyBeginTo->value();
    f.StudyEndFrom = deStudyEndFrom->value();
    f.StudyEndTo = deStudyEndTo->value();
    f.DpClassIndex = cbDpClass->isVisibleTo(this) ? posOf(cbDpClass) : 255;
    f.Contract = chkContract->isChecked();
    return f;
}

void TfmSearchAnketa::onOk() {
    built_ = state();
    BuildAnketaFilterPieces(built_, AnketaOkr);
    accept();
}

std::unique_ptr<TAnketaFilter> TfmSearchAnketa::GetAnketaFilter() const { return std::make_unique<TAnketaFilter>(built_); }

} // namespace kv::requests::filters
