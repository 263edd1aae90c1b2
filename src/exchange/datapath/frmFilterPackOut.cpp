/*
 * Lets the user narrow the list of sent packages by number, date and operator, and hands the
 * choice over as a PackOutFilter. A change in any of these fields runs UpdateOk, which allows OK
 * and Clear only while at least one criterion is set. Each time the dialog is shown, LoadAgents
 * rebuilds the operator list and drops the operator choice. Accept alone writes filter_, so after
 * a cancel Filter() still returns the choice accepted before.
 */
#include "exchange/datapath/frmFilterPackOut.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "requests/filters/datebox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QToolButton>

namespace kv::exchange::datapath {

TfmFilterPackOut* fmFilterPackOut = nullptr;

TfmFilterPackOut::TfmFilterPackOut(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmFilterPackOut"));
    setWindowTitle(QStringLiteral("Фільтрування відісланих пакетів"));
    auto* grid = new QGridLayout(this);
    spePackNumberBegin = new QSpinBox(this);
    spePackNumberEnd = new QSpinBox(this);
    // The lower bound 0 doubles as "no number given": UpdateOk and EqualNumbers both test against
    // it.
    for (QSpinBox* s : {spePackNumberBegin, spePackNumberEnd}) s->setRange(0, 99999999);
    dtePackDateBegin = new kv::requests::filters::DateBox(this);
    dtePackDateEnd = new kv::requests::filters::DateBox(this);
    sbPackNumber = new QToolButton(this);
    sbPackDate = new QToolButton(this);
    for (QToolButton* b : {sbPackNumber, sbPackDate}) b->setText(QStringLiteral("="));
    cbAgent = new QComboBox(this);
    cbAgent->setMinimumWidth(260);
    grid->addWidget(new QLabel(QStringLiteral("Номер пакета з"), this), 0, 0);
    grid->addWidget(spePackNumberBegin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("по"), this), 0, 2);
    grid->addWidget(spePackNumberEnd, 0, 3);
    grid->addWidget(sbPackNumber, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Дата формування пакета з"), this), 1, 0);
    grid->addWidget(dtePackDateBegin, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("по"), this), 1, 2);
    grid->addWidget(dtePackDateEnd, 1, 3);
    grid->addWidget(sbPackDate, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Оператор, що відіслав"), this), 2, 0);
    grid->addWidget(cbAgent, 2, 1, 1, 4);
    auto* buttons = new QHBoxLayout;
    bbtnOk = new QPushButton(QStringLiteral("Добре"), this);
    bbtnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    bbtnClear = new QPushButton(QStringLiteral("Очистити"), this);
    bbtnOk->setEnabled(false);
    buttons->addStretch();
    for (QPushButton* b : {bbtnOk, bbtnCancel, bbtnClear}) buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 5);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // Enter in a field triggers Cancel, so a filter is applied only by a deliberate press of OK.
    bbtnCancel->setDefault(true);

    for (QSpinBox* s : {spePackNumberBegin, spePackNumberEnd}) connect(s, &QSpinBox::valueChanged, this, [this] { UpdateOk(); });
    for (auto* d : {dtePackDateBegin, dtePackDateEnd})
        connect(d, &kv::requests::filters::DateBox::valueChanged, this, [this] { UpdateOk(); });
    connect(cbAgent, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    connect(sbPackNumber, &QToolButton::clicked, this, [this] { EqualNumbers(); });
    connect(sbPackDate, &QToolButton::clicked, this, [this] { EqualDates(); });
    connect(bbtnClear, &QPushButton::clicked, this, [this] { Clear(); });
    connect(bbtnOk, &QPushButton::clicked, this, [this] { Accept(); });
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmFilterPackOut::showEvent(QShowEvent* event) {
    LoadAgents();
    QDialog::showEvent(event);
    bbtnCancel->setFocus();
}

void TfmFilterPackOut::LoadAgents() {
    // Signals stay blocked during the rebuild because clear() and the first addItem() both change
    // the current index and would run UpdateOk on a half-filled list. The single UpdateOk call at
    // the end replaces them.
    cbAgent->blockSignals(true);
    cbAgent->clear();
    AgentIds.clear();
    if (kv::core::dmData) {
        QSqlQuery q = kv::core::dmData->dbKVELOR.exec(
            QStringLiteral("select agent_id, pib from Agent where not sign_id is null and node_id=:Node order by pib collate CP1251"),
            {{QStringLiteral("Node"), kv::core::CurrentNodeId}});
        while (q.next()) {
            // Ids and items are appended in step, so item 2 of cbAgent belongs to AgentIds.at(2).
            // Adding an item without an id would make Accept pick the wrong operator.
            AgentIds << q.value(0).toString();
            cbAgent->addItem(kv::core::PibToText(q.value(1).toString()));
        }
    }
    // The first item added to an empty combo box becomes current by itself; this puts the choice
    // back to none.
    cbAgent->setCurrentIndex(-1);
    cbAgent->blockSignals(false);
    UpdateOk();
}

void TfmFilterPackOut::UpdateOk() {
    // One bound is enough: numbers 0 and 50 with no dates and no operator already enable OK.
    const bool set = spePackNumberBegin->value() != 0 || spePackNumberEnd->value() != 0 || dtePackDateBegin->isSet() ||
                     dtePackDateEnd->isSet() || cbAgent->currentIndex() >= 0;
    bbtnOk->setEnabled(set);
    bbtnClear->setEnabled(set);
}

void TfmFilterPackOut::EqualNumbers() {
    // The lower bound wins when it is set: 15 and 40 become 15 and 15, while 0 and 40 become 40
    // and 40. Two zeros stay as they are.
    if (spePackNumberBegin->value() != 0) spePackNumberEnd->setValue(spePackNumberBegin->value());
    else spePackNumberBegin->setValue(spePackNumberEnd->value());
}

void TfmFilterPackOut::EqualDates() {
    // Same rule as for the numbers, with isSet() in place of the test against 0.
    if (dtePackDateBegin->isSet()) dtePackDateEnd->setValue(dtePackDateBegin->value());
    else dtePackDateBegin->setValue(dtePackDateEnd->value());
}

void TfmFilterPackOut::Clear() {
    spePackNumberBegin->setValue(0);
    spePackNumberEnd->setValue(0);
    dtePackDateBegin->setValue(QDate());
    dtePackDateEnd->setValue(QDate());
    cbAgent->setCurrentIndex(-1);
    // The setters signal only real changes, so this call brings the buttons up to date even when
    // the fields were already empty.
    UpdateOk();
}

// Differs only by case from QDialog::accept(), which it calls last. Calling accept() directly
// would close the dialog with filter_ unchanged.
void TfmFilterPackOut::Accept() {
    // Starting from a fresh filter keeps an operator accepted earlier from surviving when none is
    // chosen now, since agentId is assigned only for a valid index.
    filter_ = PackOutFilter{};
    filter_.numberFrom = spePackNumberBegin->value();
    filter_.numberTo = spePackNumberEnd->value();
    filter_.dateFrom = dtePackDateBegin->value();
    filter_.dateTo = dtePackDateEnd->value();
    const int agent = cbAgent->currentIndex();
    if (agent >= 0 && agent < AgentIds.size()) filter_.agentId = AgentIds.at(agent);
    accept();
}

} // namespace kv::exchange::datapath
