#include "requests/frmSelectSpec.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace kv::requests {

TfmSelectSpec* fmSelectSpec = nullptr;

namespace {
kv::db::Database& db() { return kv::core::RequireDataModule().dbKVELOR; }
} // namespace

TfmSelectSpec::TfmSelectSpec(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Вибір спеціальности"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    cbDirection = new QComboBox(this);
    cbBranch = new QComboBox(this);
    grid->addWidget(new QLabel(QStringLiteral("Напрям :"), this), 0, 0);
    grid->addWidget(cbDirection, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Галузь :"), this), 1, 0);
    grid->addWidget(cbBranch, 1, 1, 1, 2);
    edFilter = new QLineEdit(this);
    btnFilter = new QPushButton(QStringLiteral("Фільтр"), this);
    btnDropFilter = new QPushButton(QStringLiteral("Зняти фільтр"), this);
    btnDropFilter->setEnabled(false);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(edFilter, 1);
    filterRow->addWidget(btnFilter);
    filterRow->addWidget(btnDropFilter);
    grid->addWidget(new QLabel(QStringLiteral("Слова :"), this), 2, 0);
    grid->addLayout(filterRow, 2, 1, 1, 2);
    edSearch = new QLineEdit(this);
    grid->addWidget(new QLabel(QStringLiteral("Пошук :"), this), 3, 0);
    grid->addWidget(edSearch, 3, 1, 1, 2);
    layout->addLayout(grid);
    lbSpec = new QListWidget(this);
    layout->addWidget(lbSpec, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("Добре"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмова"), this);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(560, 480);

    cbDirection->addItem(QStringLiteral("Усі напрямки"));
    directionIds_ << QString();
    QSqlQuery q = db().exec(QStringLiteral("select ID, NAME from Osv_Dir order by rowid"));
    while (q.next()) {
        directionIds_ << q.value(0).toString();
        cbDirection->addItem(q.value(1).toString());
    }
    fillBranches();

    connect(cbDirection, &QComboBox::currentIndexChanged, this, [this] { fillBranches(); });
    connect(cbBranch, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(btnFilter, &QPushButton::clicked, this, &TfmSelectSpec::setFilter);
    connect(btnDropFilter, &QPushButton::clicked, this, &TfmSelectSpec::dropFilter);
    connect(edFilter, &QLineEdit::textChanged, this, [this] {
        if (!NameFilter.isEmpty()) dropFilter();
    });
    connect(edSearch, &QLineEdit::textChanged, this, &TfmSelectSpec::moveToBeginning);
    connect(lbSpec, &QListWidget::itemDoubleClicked, this, [this] { onOk(); });
    connect(btnOk, &QPushButton::clicked, this, &TfmSelectSpec::onOk);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmSelectSpec::fillBranches() {
    const QString dir = directionIds_.value(cbDirection->currentIndex());
    const QSignalBlocker block(cbBranch);
    cbBranch->clear();
    branchIds_.clear();
    cbBranch->addItem(QStringLiteral("Усі галузі"));
    branchIds_ << QString();
    QSqlQuery q = dir.isEmpty() ? db().exec(QStringLiteral("select SP_D_ID, NAME from Spec_Dir order by rowid"))
                                : db().exec(QStringLiteral("select SP_D_ID, NAME from Spec_Dir where OSV_DIR_ID=:dir order by rowid"),
                                            {{"dir", dir}});
    while (q.next()) {
        branchIds_ << q.value(0).toString();
        cbBranch->addItem(q.value(1).toString());
    }
    cbBranch->setCurrentIndex(0);
    rebuild();
}

void TfmSelectSpec::rebuild() {
    QStringList where;
    kv::db::Params params;
    const QString dir = directionIds_.value(cbDirection->currentIndex());
    const QString branch = branchIds_.value(cbBranch->currentIndex());
    if (!dir.isEmpty()) {
        where << QStringLiteral("OSV_DIR_ID=:dir");
        params.append({"dir", dir});
    }
    if (!branch.isEmpty()) {
        where << QStringLiteral("FK_SP_D=:branch");
        params.append({"branch", branch});
    }
    if (!NameFilter.isEmpty()) {
        where << QStringLiteral("lower(NAME) like :mask");
        params.append({"mask", NameFilter});
    }
    QString sql = QStringLiteral("select OSV_DIR_ID, FK_SP_D, SP_ID, NAME from Speciality");
    if (!where.isEmpty()) sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    sql += QStringLiteral(" order by NAME collate CP1251");
    rows_.clear();
    lbSpec->clear();
    QSqlQuery q = db().exec(sql, params);
    while (q.next()) {
        rows_ << q.record();
        lbSpec->addItem(q.value(3).toString());
    }
    if (!rows_.isEmpty()) lbSpec->setCurrentRow(0);
    btnOk->setEnabled(!rows_.isEmpty());
}

void TfmSelectSpec::setFilter() {
    NameFilter = kv::core::MakeLikeMask(edFilter->text());
    btnDropFilter->setEnabled(true);
    rebuild();
}

void TfmSelectSpec::dropFilter() {
    NameFilter.clear();
    btnDropFilter->setEnabled(false);
    rebuild();
}

void TfmSelectSpec::moveToBeginning(const QString& text) {
    const QString want = kv::text::lowerCp1251(text);
    for (int i = 0; i < int(rows_.size()); ++i) {
        if (kv::text::lowerCp1251(rows_.at(i).value(3).toString()).startsWith(want)) {
            lbSpec->setCurrentRow(i);
            return;
        }
    }
}

QString TfmSelectSpec::CurrentName() const {
    const int i = lbSpec->currentRow();
    return i >= 0 && i < rows_.size() ? rows_.at(i).value(3).toString() : QString();
}

void TfmSelectSpec::onOk() {
    if (rows_.isEmpty()) {
        SpecCode.clear();
    } else {
        const QSqlRecord& r = rows_.at(std::max(0, lbSpec->currentRow()));
        SpecCode = r.value(0).toString() + r.value(1).toString() + r.value(2).toString();
    }
    accept();
}

void TfmSelectSpec::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    {
        const QSignalBlocker b1(cbDirection), b2(edFilter), b3(edSearch);
        cbDirection->setCurrentIndex(0);
        edFilter->clear();
        edSearch->clear();
        NameFilter.clear();
        btnDropFilter->setEnabled(false);
    }
    fillBranches();
    moveToBeginning(StartName);
    edSearch->setFocus();
}

} // namespace kv::requests
