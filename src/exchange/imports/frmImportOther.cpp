/*
 * Lets the user choose one current institution and one document type, and hands the pair back in
 * SchoolId and OkrId. Query, table model and grid are kept in step: the filter buttons change the
 * query, reload() opens it if needed and refreshes the model, and the grid's current row is copied
 * into the query's position, which is what the OK button reads. The query is opened when the
 * dialog is shown and closed in done(), so the institutions are read afresh for the next showing.
 */
#include "exchange/imports/frmImportOther.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "hierarchy/schoolfilter.h"
#include "requests/window/listquerymodel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::exchange::imports {

// The document types are read once, here, while the institutions wait for showEvent().
TfmImportOther::TfmImportOther(kv::core::TdmData& dm, QWidget* parent)
    : QDialog(parent),
      qrZaklad(dm.dbKVELOR,
               {QStringLiteral("select * from School where History='0'"), QString(),
                QStringLiteral("order by Nname collate CP1251")},
               QStringLiteral("qrZaklad")) {
    setObjectName(QStringLiteral("fmImportOther"));
    setWindowTitle(QStringLiteral("Імпорт з інших баз даних"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblZaklad = new QLabel(QStringLiteral("Виберіть навчальний заклад, для якого здійснюватиметься імпорт"), this);
    std::tie(btnFilter, btnNoFilter) = kv::hierarchy::MakeFilterButtons(this);
    top->addWidget(lblZaklad, 1);
    top->addWidget(btnFilter);
    top->addWidget(btnNoFilter);
    layout->addLayout(top);
    gridZaklad = new QTableView(this);
    gridZaklad->setObjectName(QStringLiteral("gridZaklad"));
    model_ = new kv::requests::ListQueryModel(qrZaklad, this);
    model_->setColumns({{QStringLiteral("Nname"), QString(), {}, {}}});
    gridZaklad->setModel(model_);
    kv::hierarchy::SetupSchoolGrid(gridZaklad);
    layout->addWidget(gridZaklad, 1);
    lblOkr = new QLabel(QStringLiteral("Виберіть тип документа"), this);
    layout->addWidget(lblOkr);
    cbOkr = new QComboBox(this);
    cbOkr->setObjectName(QStringLiteral("cbOkr"));
    QSqlQuery okr = dm.dbKVELOR.exec(QStringLiteral("select Okr_id, Okr_name from Okr order by Okr_name collate CP1251"));
    while (okr.next()) cbOkr->addItem(okr.value(1).toString(), okr.value(0));
    // Adding to an empty combo box makes Qt select the first item; resetting to -1 forces a
    // deliberate choice, which checkOk() and the OK handler both test for.
    cbOkr->setCurrentIndex(-1);
    layout->addWidget(cbOkr);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(520, 420);

    // The selection model exists only after setModel(), so this connection has to follow it. An
    // invalid index, as after a cleared selection, leaves the query's position alone.
    connect(gridZaklad->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        if (i.isValid() && i.row() < qrZaklad.rowCount()) qrZaklad.setCurrentIndex(i.row());
        checkOk();
    });
    connect(cbOkr, &QComboBox::currentIndexChanged, this, [this] { checkOk(); });
    connect(btnFilter, &QToolButton::clicked, this, [this] {
        if (kv::hierarchy::ChooseSchoolFilter(this, filter_, qrZaklad, 1, btnNoFilter)) reload();
    });
    connect(btnNoFilter, &QToolButton::clicked, this, [this] {
        kv::hierarchy::RemoveSchoolFilter(filter_, qrZaklad, 1, btnNoFilter);
        reload();
    });
    // The results are written only on this path, so a cancelled dialog leaves SchoolId and OkrId
    // as they were.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        const auto school = qrZaklad.current();
        if (!school || cbOkr->currentIndex() < 0) return;
        SchoolId = school->value("School_id").toInt();
        OkrId = cbOkr->currentData().toInt();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    checkOk();
}

TfmImportOther::~TfmImportOther() = default;

void TfmImportOther::showEvent(QShowEvent* event) {
    kv::core::RebuildQueryFilter(0, qrZaklad, filter_.get(), 1);
    reload();
    QDialog::showEvent(event);
}

// Both accept() and reject() end here, so the query is closed however the user leaves.
void TfmImportOther::done(int result) {
    qrZaklad.close();
    QDialog::done(result);
}

void TfmImportOther::reload() {
    if (!qrZaklad.isOpen()) qrZaklad.open();
    model_->reload();
    // Selecting a row that is already current emits no change signal, hence the explicit checkOk()
    // below.
    if (qrZaklad.rowCount() > 0) gridZaklad->selectRow(qrZaklad.currentIndex() < 0 ? 0 : qrZaklad.currentIndex());
    checkOk();
}

// A document type must be chosen, and there must be an institution to import for.
void TfmImportOther::checkOk() { btnOk->setEnabled(cbOkr->currentIndex() >= 0 && qrZaklad.current().has_value()); }

} // namespace kv::exchange::imports
