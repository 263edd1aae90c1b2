/*
 * A dialog that collects the names for a report's signatures and its period. The constructor
 * creates the widgets and proposes a school year; AdaptPreStatistic then sets the label texts or
 * hides the name fields according to the selected tree node, so it should run before the dialog is
 * shown. While the user types, updateOk decides whether OK is available, and after acceptance
 * values() hands over the entries.
 */
#include "reports/stats/PreStatistic.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::reports::stats {

// The year turns on 1 September: 15 March 2024 gives 1 September 2023 to 1 September 2024, while 1
// September 2024 already gives 1 September 2024 to 1 September 2025.
std::pair<QDate, QDate> defaultPeriod(const QDate& today) {
    const int first = today.month() < 9 ? today.year() - 1 : today.year();
    return {QDate(first, 9, 1), QDate(first + 1, 9, 1)};
}

namespace {
QDateEdit* datePicker(QWidget* parent, const QDate& d) {
    auto* e = new QDateEdit(d, parent);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return e;
}
} // namespace

TfrmPreStatistic::TfrmPreStatistic(QWidget* parent, const QDate& today) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPreStatistic"));
    setWindowTitle(QStringLiteral("Попередня інформація"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* form = new QVBoxLayout(this);
    // Creates one label and edit pair and stores both through the references, which sets the
    // class's pointer members. The labels stay without text here, because their wording depends on
    // the node kind.
    auto field = [&](QLabel*& label, QLineEdit*& edit, const char* name) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        form->addWidget(label);
        form->addWidget(edit);
        connect(edit, &QLineEdit::textChanged, this, &TfrmPreStatistic::updateOk);
    };
    field(labelManagment, txtManagment, "txtManagment");
    field(labelMajor, txtMajor, "txtMajor");
    field(labelBoohg, txtBoohg, "txtBoohg");

    labelRespCaption = new QLabel(QStringLiteral("Відповідальний :"), this);
    form->addWidget(labelRespCaption);
    auto* resp = new QGridLayout;
    labelResp = new QLabel(QStringLiteral("Прізвище, ініціали"), this);
    labelPhone = new QLabel(QStringLiteral("Телефон"), this);
    txtResp = new QLineEdit(this);
    txtResp->setObjectName(QStringLiteral("txtResp"));
    txtPhone = new QLineEdit(this);
    txtPhone->setObjectName(QStringLiteral("txtPhone"));
    // The phone edit has no such connection because the phone is optional and plays no part in
    // updateOk.
    connect(txtResp, &QLineEdit::textChanged, this, &TfrmPreStatistic::updateOk);
    resp->addWidget(labelResp, 0, 0);
    resp->addWidget(labelPhone, 0, 1);
    resp->addWidget(txtResp, 1, 0);
    resp->addWidget(txtPhone, 1, 1);
    resp->setColumnStretch(0, 2);
    resp->setColumnStretch(1, 1);
    form->addLayout(resp);

    const auto [from, to] = defaultPeriod(today);
    labelPeriod = new QLabel(QStringLiteral("Звітний період :"), this);
    dateFrom = datePicker(this, from);
    dateFrom->setObjectName(QStringLiteral("dateFrom"));
    dateTo = datePicker(this, to);
    dateTo->setObjectName(QStringLiteral("dateTo"));
    auto* period = new QHBoxLayout;
    period->addWidget(labelPeriod);
    period->addWidget(new QLabel(QStringLiteral("від"), this));
    period->addWidget(dateFrom);
    period->addWidget(new QLabel(QStringLiteral("до"), this));
    period->addWidget(dateTo);
    form->addLayout(period);

    buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    // Starts disabled to match the empty edits, as no textChanged signal has come yet. The button
    // is created after the edits are connected, so no text may be set above this point: updateOk
    // would then use a pointer that is not yet set.
    buttonOk->setEnabled(false);
    buttonCancel = new QPushButton(QStringLiteral("Вихід"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    form->addLayout(buttons);
    setFixedSize(460, sizeHint().height());
}

// All four required texts must be non-empty; the text is not trimmed, so a single space is enough.
void TfrmPreStatistic::updateOk() {
    buttonOk->setEnabled(!txtManagment->text().isEmpty() && !txtMajor->text().isEmpty() && !txtBoohg->text().isEmpty() &&
                         !txtResp->text().isEmpty());
}

// The order must follow the fields of PreStatisticValues. The five texts have the same type, so a
// swapped pair would compile unnoticed.
PreStatisticValues TfrmPreStatistic::values() const {
    return {txtManagment->text(), txtMajor->text(), txtBoohg->text(), txtResp->text(), txtPhone->text(),
            dateFrom->date(),     dateTo->date()};
}

void AdaptPreStatistic(TfrmPreStatistic& f, int nodeKind) {
    switch (nodeKind) {
    case kNodeInstitutions:
    case kNodeRegion:
        f.labelManagment->setText(QStringLiteral("Назва обласного управління освіти і науки:"));
        f.labelMajor->setText(QStringLiteral("Начальник обласного управління освіти і науки"));
        f.labelBoohg->setText(QStringLiteral("Головний бухгалтер обласного управління освіти і науки"));
        break;
    case kNodeDistrict:
        f.labelManagment->setText(QStringLiteral("Назва районного (міського) відділу освіти і науки:"));
        f.labelMajor->setText(QStringLiteral("Начальник районого (міського) відділу освіти і науки"));
        f.labelBoohg->setText(QStringLiteral("Головний бухгалтер районого (міського) відділу освіти і науки"));
        break;
    case kNodeInstitution:
        // For a single institution only the period is asked, so the authority, the signatories and
        // the phone disappear. No other case shows them again, so a dialog adapted this way should
        // not be reused for another kind.
        for (QWidget* w : std::initializer_list<QWidget*>{f.labelManagment, f.txtManagment, f.labelMajor, f.txtMajor,
                                                          f.labelBoohg, f.txtBoohg, f.labelRespCaption, f.labelResp,
                                                          f.txtResp, f.labelPhone, f.txtPhone})
            w->hide();
        // The hidden edits are empty and the user cannot fill them, so updateOk would never allow
        // OK; it is enabled directly. Setting a text in one of them afterwards would run updateOk
        // again and could disable it.
        f.buttonOk->setEnabled(true);
        // The height fixed in the constructor included the fields that are now hidden.
        f.setFixedHeight(110);
        break;
    default: break;
    }
}

int ShowPreStatistic(TfrmPreStatistic& form, int nodeKind) {
    AdaptPreStatistic(form, nodeKind);
    return form.exec();
}

} // namespace kv::reports::stats
