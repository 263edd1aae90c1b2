#include "requests/filters/Search.h"

#include "core/options.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::requests::filters {

using kv::core::Option;

TfrmSearch::TfrmSearch(bool requestListHasRows, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Пошук анкет"));
    resize(498, 209);
    txtPib = new QLineEdit(this);
    txtSchool = new QLineEdit(this);
    labelSchool = new QLabel(QStringLiteral("Навч. заклад"), this);
    auto* names = new QGridLayout;
    names->addWidget(new QLabel(QStringLiteral("П І Б :"), this), 0, 0);
    names->addWidget(txtPib, 0, 1);
    names->addWidget(labelSchool, 1, 0);
    names->addWidget(txtSchool, 1, 1);
    auto* props = new QGroupBox(QStringLiteral(" Властивості ... "), this);
    checkWholeWords = new QCheckBox(QStringLiteral(" Точна відповідність"), props);
    checkCaseSensitive = new QCheckBox(QStringLiteral(" Розрізняти регістр"), props);
    auto* pl = new QVBoxLayout(props);
    pl->addWidget(checkWholeWords);
    pl->addWidget(checkCaseSensitive);
    auto* places = new QGroupBox(QStringLiteral(" Місце пошука ... "), this);
    radioRequest = new QRadioButton(QStringLiteral(" Поточна заявка"), places);
    radioSchool = new QRadioButton(QStringLiteral(" Поточний навчальний заклад"), places);
    radioAll = new QRadioButton(QStringLiteral(" Всі заклади"), places);
    auto* rl = new QVBoxLayout(places);
    rl->addWidget(radioRequest);
    rl->addWidget(radioSchool);
    rl->addWidget(radioAll);
    auto* groups = new QHBoxLayout;
    groups->addWidget(props);
    groups->addWidget(places);
    buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk->setDefault(true);
    buttonOk->setEnabled(false);
    buttonCancel = new QPushButton(QStringLiteral("Відміна"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(names);
    top->addLayout(groups);
    top->addLayout(buttons);

    if (Option) {
        checkWholeWords->setChecked(Option->WholeWords);
        checkCaseSensitive->setChecked(Option->CaseSensitive);
    }
    const int place = Option ? Option->SearchPlace : 2;
    (place == 0 ? radioRequest : place == 1 ? radioSchool : radioAll)->setChecked(true);
    radioRequest->setEnabled(requestListHasRows);
    radioSchool->setEnabled(requestListHasRows);
    if (!radioRequest->isEnabled() && radioRequest->isChecked()) radioSchool->setChecked(true);
    if (!radioSchool->isEnabled() && radioSchool->isChecked()) radioAll->setChecked(true);
    placeClicked(radioRequest->isChecked() ? 0 : radioSchool->isChecked() ? 1 : 2);

    connect(checkWholeWords, &QCheckBox::clicked, this, [](bool on) { if (Option) Option->WholeWords = on; });
    connect(checkCaseSensitive, &QCheckBox::clicked, this, [](bool on) { if (Option) Option->CaseSensitive = on; });
    connect(radioRequest, &QRadioButton::clicked, this, [this] { placeClicked(0); });
    connect(radioSchool, &QRadioButton::clicked, this, [this] { placeClicked(1); });
    connect(radioAll, &QRadioButton::clicked, this, [this] { placeClicked(2); });
    connect(txtPib, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(txtSchool, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(buttonOk, &QPushButton::clicked, this, [this] {
        if (Option) Option->Save();
        accept();
    });
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    txtPib->setFocus();
}

void TfrmSearch::placeClicked(int place) {
    if (Option) Option->SearchPlace = place;
    txtSchool->setEnabled(place == 2);
    labelSchool->setEnabled(place == 2);
}

void TfrmSearch::updateOk() { buttonOk->setEnabled(!txtPib->text().isEmpty()); }

void TfrmSearch::done(int result) {
    // What was not saved by "Ok" is forgotten.
    if (Option) Option->Load();
    QDialog::done(result);
}

} // namespace kv::requests::filters
