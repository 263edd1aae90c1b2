#include "preferences.h"

#include "mytypes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QIntValidator>
#include <QTabWidget>

namespace kv::core {

TfrmPreferences::TfrmPreferences(QWidget* parent) : TfrmTemplatePBOk(parent) {
    pages = new QTabWidget(this);
    auto* page = new QWidget(pages);
    auto* row = new QHBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Відступ для шапки від верху сторінки (мм)"), page);
    // A plain edit: an emptied field stays empty when the focus leaves it, and so stores 50.
    edtTitleHeight = new QLineEdit(page);
    edtTitleHeight->setObjectName(QStringLiteral("edtTitleHeight"));
    edtTitleHeight->setMaxLength(2);
    edtTitleHeight->setValidator(new QIntValidator(0, 99, edtTitleHeight));
    edtTitleHeight->setFixedWidth(40);
    edtTitleHeight->setToolTip(QStringLiteral("Максимальне значення 99 мм"));
    edtTitleHeight->setText(QString::number(Preference.TitleHeight));
    label->setBuddy(edtTitleHeight);
    row->addWidget(label);
    row->addWidget(edtTitleHeight);
    row->addStretch(1);
    pages->addTab(page, QStringLiteral("Заявка"));
    body()->addWidget(pages);
    SetButtonsMode(1);
}

void TfrmPreferences::onSave() {
    bool ok = false;
    const int value = edtTitleHeight->text().trimmed().toInt(&ok);
    Preference.TitleHeight = ok ? value : 50;
}

void ShowPreferences(QWidget* parent) {
    TfrmPreferences dialog(parent);
    dialog.exec();
}

} // namespace kv::core
