#include "requests/texts/fixforms.h"

#include "requests/texts/fixprint.h"

#include "core/dialogs.h"
#include "core/util.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::requests::texts {

using kv::KvError;

namespace {

QTableWidget* grid(QWidget* parent, const QStringList& heads) {
    auto* g = new QTableWidget(parent);
    g->setColumnCount(int(heads.size()));
    g->setHorizontalHeaderLabels(heads);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    return g;
}

void fill(QTableWidget* g, const QList<QStringList>& rows) {
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) g->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    if (!rows.isEmpty()) g->selectRow(0);
}

int currentRow(const QTableWidget* g) { return g->currentRow(); }

QString actuality(const QString& history) {
    if (history.startsWith(QLatin1Char('0'))) return QStringLiteral("Актуальна");
    if (history.startsWith(QLatin1Char('1'))) return QStringLiteral("Історична");
    return {};
}

} // namespace

// ---- TfrmFixReport

TfrmFixReport::TfrmFixReport(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Анкети"));
    resize(730, 538);
    auto* layout = new QVBoxLayout(this);
    labelSchool = new QLabel(this);
    QFont bold = labelSchool->font();
    bold.setBold(true);
    labelSchool->setFont(bold);
    layout->addWidget(labelSchool);
    DBGrid2 = grid(this, {QStringLiteral("Навчальний заклад")});
    layout->addWidget(DBGrid2);
    labelAnketaCount = new QLabel(this);
    layout->addWidget(labelAnketaCount);
    gridReport = grid(this, {QStringLiteral("Документ {заявка}"), QStringLiteral("Прізвище, Ім'я, Побатькові"),
                             QStringLiteral("Відзнака"), QStringLiteral("Стать")});
    layout->addWidget(gridReport);
    auto* history = new QGroupBox(QStringLiteral(" Історія по анкеті ... "), this);
    auto* hl = new QVBoxLayout(history);
    gridHistory = grid(history, {QStringLiteral("Актуальність"), QStringLiteral("Прізвище, Ім'я, Побатькові"),
                                 QStringLiteral("Відзнака"), QStringLiteral("Стать")});
    hl->addWidget(gridHistory);
    layout->addWidget(history);
    auto* buttons = new QHBoxLayout;
    Button2 = new QPushButton(QStringLiteral("Зробити актуальною"), this);
    BitBtn1 = new QPushButton(QStringLiteral("Друк"), this);
    Button1 = new QPushButton(QStringLiteral("Вихід"), this);
    buttons->addWidget(Button2);
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { PrintFixedReport(this); });
    connect(DBGrid2, &QTableWidget::currentCellChanged, this, [this] { showAnketas(); });
    connect(gridReport, &QTableWidget::currentCellChanged, this, [this] { showHistory(); });
    connect(gridHistory, &QTableWidget::currentCellChanged, this, [this] {
        const int r = currentRow(gridHistory);
        Button2->setEnabled(r >= 0 && r < history_.size() && history_[r].value("History").toString() != QLatin1String("0"));
    });
}

void TfrmFixReport::OpenDistrict(const FixDistrict& district) {
    setWindowTitle(QStringLiteral("Анкети"));
    labelSchool->setText(district.id.isEmpty() ? kRegionalSchools : DistrictCaption(district));
    schools_ = FixSchools(district);
    showSchools();
}

void TfrmFixReport::showSchools() {
    QList<QStringList> rows;
    for (const QSqlRecord& s : schools_) rows << QStringList{s.value("NName").toString()};
    fill(DBGrid2, rows);
    showAnketas();
}

void TfrmFixReport::showAnketas() {
    const int r = currentRow(DBGrid2);
    anketas_ = r >= 0 && r < schools_.size() ? FixAnketas(schools_[r].value("School_ID").toInt()) : QList<QSqlRecord>();
    QList<QStringList> rows;
    for (const QSqlRecord& a : anketas_)
        rows << QStringList{a.value("Short_name").toString() + QStringLiteral(" {") + a.value("Request_id").toString() +
                                QLatin1Char('}'),
                            kv::core::PibToText(a.value("Pib").toString()),
                            kv::core::DpClassText(a.value("Okr").toString(), a.value("Dp_class").toString()),
                            kv::core::SexShortName(a.value("Sex").toString())};
    fill(gridReport, rows);
    labelAnketaCount->setText(QStringLiteral("Анкет : ") + QString::number(anketas_.size()));
    showHistory();
}

void TfrmFixReport::showHistory() {
    const int r = currentRow(gridReport);
    history_ = r >= 0 && r < anketas_.size()
                   ? AnketaHistory(anketas_[r].value("Request_id").toString(), anketas_[r].value("Anketa_id").toString())
                   : QList<QSqlRecord>();
    const QString okr = r >= 0 && r < anketas_.size() ? anketas_[r].value("Okr").toString() : QString();
    QList<QStringList> rows;
    for (const QSqlRecord& h : history_)
        rows << QStringList{actuality(h.value("History").toString()), kv::core::PibToText(h.value("Pib").toString()),
                            kv::core::DpClassText(okr, h.value("Dp_class").toString()),
                            kv::core::SexShortName(h.value("Sex").toString())};
    fill(gridHistory, rows);
    const int hr = currentRow(gridHistory);
    Button2->setEnabled(hr >= 0 && hr < history_.size() && history_[hr].value("History").toString() != QLatin1String("0"));
}

void TfrmFixReport::Button2Click() {
    const int a = currentRow(gridReport);
    const int h = currentRow(gridHistory);
    if (a < 0 || a >= anketas_.size() || h < 0 || h >= history_.size()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        MakeVersionCurrent(anketas_[a], history_[h]);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        kv::sys::showError(this, kv::sys::commandErrorText(std::current_exception()));
        showHistory();
        return;
    }
    showHistory();
    QApplication::restoreOverrideCursor();
}

// ---- TfrmFix

TfrmFix::TfrmFix(QWidget* parent) : QDialog(parent) {
    resize(633, 353);
    auto* layout = new QHBoxLayout(this);
    gridSchool = grid(this, {QStringLiteral("Район")});
    gridSchool->setColumnWidth(0, 458);
    layout->addWidget(gridSchool);
    auto* buttons = new QVBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Перелік підозрілих анкет"), this);
    Button2 = new QPushButton(QStringLiteral("Вихід"), this);
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    frmFixReport = new TfrmFixReport(this);
}

TfrmFix::~TfrmFix() = default;

void TfrmFix::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    try {
        districts_ = FixDistricts();
    } catch (...) {
        districts_.clear();
        kv::sys::showError(this, kv::sys::commandErrorText(std::current_exception()));
    }
    QList<QStringList> rows;
    for (const FixDistrict& d : districts_) rows << QStringList{DistrictCaption(d)};
    fill(gridSchool, rows);
    setWindowTitle(QStringLiteral("Районів ") + QString::number(districts_.size()));
}

void TfrmFix::Button1Click() {
    const int r = currentRow(gridSchool);
    if (r < 0 || r >= districts_.size()) return;
    if (!kv::sys::askYesNo(this,
                           QStringLiteral("Увага! Перед подальшим виконуванням цієї процедури,\n\rобов'язково зробіть копію "
                                          "папки <Data>!\n\rПродовжити?"),
                           kv::sys::MsgKind::Warning))
        return;
    const FixDistrict district = districts_[r];
    try {
        RecreateFixReport();
        kv::core::TfrmSplash splash(this);
        splash.setWindowTitle(QStringLiteral("Виправляється база даних"));
        splash.SetCancelShown(false);
        splash.show();
        SearchDistrict(district, &splash);
        splash.close();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        frmFixReport->OpenDistrict(district);
        QApplication::restoreOverrideCursor();
    } catch (...) {
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        kv::sys::showError(this, kv::sys::commandErrorText(std::current_exception()));
        return;
    }
    frmFixReport->exec();
}

void ShowFixForm(QWidget* parent) {
    TfrmFix form(parent);
    form.exec();
}

} // namespace kv::requests::texts
