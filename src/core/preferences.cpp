#include "preferences.h"

#include "mytypes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

namespace kv::core {

TfrmPreferences::TfrmPreferences(QWidget* parent) : TfrmTemplatePBOk(parent) {
    pages = new QTabWidget(this);
    auto* page = new QWidget(pages);
    auto* row = new QHBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Відступ для шапки від верху сторінки (мм)"), page);
    edtTitleHeight = new QSpinBox(page);
    edtTitleHeight->setObjectName(QStringLiteral("edtTitleHeight"));
    edtTitleHeight->setRange(0, 99);
    edtTitleHeight->setToolTip(QStringLiteral("Максимальне значення 99 мм"));
    edtTitleHeight->setValue(Preference.TitleHeight);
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
    const int value = edtTitleHeight->cleanText().trimmed().toInt(&ok);
    Preference.TitleHeight = ok ? value : 50;
}

void ShowPreferences(QWidget* parent) {
    TfrmPreferences dialog(parent);
    dialog.exec();
}

} // namespace kv::core
