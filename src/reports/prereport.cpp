#include "reports/prereport.h"

#include "platform/report/preview_dialog.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv::reports {

namespace {
ReportPreview& previewSlot() {
    static ReportPreview slot;
    return slot;
}
} // namespace

TfrmPreReport::TfrmPreReport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPreReport"));
    setWindowTitle(QStringLiteral("Відповідальний"));
    setModal(true);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    txtRespon = new QLineEdit(this);
    txtRespon->setObjectName(QStringLiteral("txtRespon"));
    txtPhone = new QLineEdit(this);
    txtPhone->setObjectName(QStringLiteral("txtPhone"));
    spinTopMargin = new QSpinBox(this);
    spinTopMargin->setObjectName(QStringLiteral("spinTopMargin"));
    spinTopMargin->setRange(0, 20);
    spinTopMargin->setValue(0);
    txtSchool = new QLineEdit(this);
    txtSchool->setObjectName(QStringLiteral("txtSchool"));
    dateRet = new QDateEdit(this);
    dateRet->setObjectName(QStringLiteral("dateRet"));
    dateRet->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dateRet->setCalendarPopup(false);
    dateRet->setDate(QDate::currentDate());

    buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    buttonCancel = new QPushButton(QStringLiteral("Відмова"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Відповідальний :"), txtRespon);
    form->addRow(QStringLiteral("Телефон :"), txtPhone);
    form->addRow(QStringLiteral("Відступ з верхнього краю (строк) :"), spinTopMargin);
    form->addRow(QStringLiteral("Навчальний заклад :"), txtSchool);
    form->addRow(QStringLiteral("Дата вручення :"), dateRet);
    txtSchool->setMinimumWidth(320);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    txtRespon->setFocus();
}

double TfrmPreReport::topMarginMm() const { return spinTopMargin->value() * 5.0; }

bool PreviewReport(kv::report::Report& report) {
    if (const ReportPreview& p = previewSlot()) return p(report);
    return kv::report::showPreview(report);
}

void SetReportPreview(ReportPreview preview) { previewSlot() = std::move(preview); }

} // namespace kv::reports
