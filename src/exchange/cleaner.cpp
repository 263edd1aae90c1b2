#include "exchange/cleaner.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/schema.h"
#include "core/util.h"
#include "exchange/cleanlib.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"
#include "requests/requeststatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kv::exchange {

namespace {

kv::db::Database& mainDb() {
    if (!kv::core::dmData) throw KvError(QStringLiteral("База даних не відкрита"));
    return kv::core::dmData->dbKVELOR;
}

// The hourglass for a scope.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

QTableView* grid(QWidget* parent, QStandardItemModel* model, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QString text(const QSqlRecord& r, const char* field) { return r.value(QString::fromLatin1(field)).toString(); }

QLabel* paragraph(QWidget* parent, const QString& s) {
    auto* l = new QLabel(s, parent);
    l->setWordWrap(true);
    return l;
}

// The progress window of the wizard's two long steps.
// The questionnaire gauge is never used; the request gauge shows from the start or once the
// number of requests is known.
std::unique_ptr<kv::core::TfrmSplash> progressWindow(QWidget* parent, bool requestGauge) {
    auto splash = std::make_unique<kv::core::TfrmSplash>(parent);
    splash->setWindowTitle(QStringLiteral("Процес видалення замовлень"));
    splash->SetCancelShown(false);
    splash->labelAction->setAlignment(Qt::AlignCenter);
    splash->labelAnketa->hide();
    splash->progresAnketa->hide();
    splash->labelRequest->setVisible(requestGauge);
    splash->progresRequest->setVisible(requestGauge);
    splash->show();
    QApplication::processEvents();
    return splash;
}

CleanerEvents eventsFor(kv::core::TfrmSplash* splash, QWidget* parent) {
    CleanerEvents e;
    e.action = [splash](const QString& a) {
        splash->labelAction->setText(a);
        QApplication::processEvents();
    };
    e.gaugeMax = [splash](int max) {
        splash->labelRequest->show();
        splash->progresRequest->show();
        splash->progresRequest->setRange(0, max);
        splash->progresRequest->setValue(0);
    };
    e.step = [splash] {
        splash->progresRequest->setValue(splash->progresRequest->value() + 1);
        QApplication::processEvents();
    };
    e.error = [splash, parent](const QString& msg) { ShowCleanerError(msg, splash, parent); };
    return e;
}

} // namespace

void ShowCleanerError(const QString& msg, kv::core::TfrmSplash* progress, QWidget* parent) {
    const bool shown = progress && progress->isVisible();
    if (shown) progress->hide();
    kv::sys::showError(parent, msg);
    if (shown) progress->show();
}

void RunCleaner(const QString& backupDir, const QString& tempDir, QWidget* parent) {
    if (!QDir().mkpath(tempDir)) {
        kv::sys::showError(parent, MsgNoFolder(tempDir));
        return;
    }
    TfrmCleaner wizard(parent);
    wizard.BackupFolder = backupDir;
    wizard.TempFolder = QDir(tempDir).absolutePath() + QLatin1Char('/');
    wizard.ShowStep(0);
    wizard.exec();
}

TfrmCleaner::TfrmCleaner(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCleaner"));
    setWindowTitle(QStringLiteral("Видаленя застарілої  інформації"));
    resize(720, 480);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setAutoFillBackground(true);
    QPalette white = pnlHeader->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnlHeader->setPalette(white);
    lblHeader = new QLabel(pnlHeader);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    lblInfo = new QLabel(pnlHeader);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    auto* header = new QVBoxLayout(pnlHeader);
    header->addWidget(lblHeader);
    header->addWidget(lblInfo);

    ImgLeft = new QLabel(this);
    ImgLeft->setObjectName(QStringLiteral("ImgLeft"));
    ImgLeft->setFixedWidth(180);
    ImgLeft->setAutoFillBackground(true);
    QPalette navy = ImgLeft->palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    ImgLeft->setPalette(navy);

    nbWizard = new QStackedWidget(this);
    nbWizard->setObjectName(QStringLiteral("nbWizard"));
    for (int i = 0; i < 3; ++i) nbWizard->addWidget(new QWidget(nbWizard));
    buildStep1(nbWizard->widget(0));
    buildStep2(nbWizard->widget(1));
    buildStep3(nbWizard->widget(2));

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    sbtnCancel = new QPushButton(QStringLiteral("Cancel"), pnlBottom);
    sbtnCancel->setObjectName(QStringLiteral("sbtnCancel"));
    sbtnPrev = new QPushButton(QStringLiteral("< Назад"), pnlBottom);
    sbtnPrev->setObjectName(QStringLiteral("sbtnPrev"));
    sbtnNext = new QPushButton(QStringLiteral("Вперед  >"), pnlBottom);
    sbtnNext->setObjectName(QStringLiteral("sbtnNext"));
    for (auto* b : {sbtnCancel, sbtnPrev, sbtnNext}) b->setAutoDefault(false);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->addWidget(sbtnCancel);
    bottom->addStretch();
    bottom->addWidget(sbtnPrev);
    bottom->addWidget(sbtnNext);

    auto* middle = new QHBoxLayout;
    middle->addWidget(ImgLeft);
    middle->addWidget(nbWizard, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(pnlHeader);
    main->addLayout(middle, 1);
    main->addWidget(pnlBottom);

    trSchool = new QTimer(this);
    trSchool->setObjectName(QStringLiteral("trSchool"));
    trRequest = new QTimer(this);
    trRequest->setObjectName(QStringLiteral("trRequest"));
    for (QTimer* t : {trSchool, trRequest}) {
        t->setInterval(500);
        t->setSingleShot(true);
    }
    connect(trSchool, &QTimer::timeout, this, [this] { kv::sys::runCommand(this, [this] { reloadRequests(); }); });
    connect(trRequest, &QTimer::timeout, this, [this] { kv::sys::runCommand(this, [this] { reloadAnketas(); }); });

    connect(sbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbtnPrev, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { PrevClick(); }); });
    connect(sbtnNext, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { NextClick(); }); });
    connect(sbtnDeleteRequest, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { DeleteRequestClick(); }); });
    connect(sbtnDeleteSchool, &QPushButton::clicked, this, [this] { kv::sys::runCommand(this, [this] { DeleteSchoolClick(); }); });
    connect(grdSchool->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { trSchool->start(); });
    connect(grdRequest->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { trRequest->start(); });
}

TfrmCleaner::~TfrmCleaner() { dropCopies(); }

void TfrmCleaner::buildStep1(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(paragraph(page, QStringLiteral("Даний помічник допоможе Вам провести видалення застарілої інформації з інформаційної бази KVELOR.")));
    v->addWidget(paragraph(page, QStringLiteral("Вся вибрана Вами інформація буде переміщена в архів. При необхідності, Ви можете переглянути і повернути вибраний архів для подальшої роботи.")));
    v->addWidget(paragraph(page, QStringLiteral("Для автоматичного відбору замовлень, необхідно вказати дату, включно до якої будуть вибрані замовлення для видалення.")));
    v->addWidget(paragraph(page, QStringLiteral("Вибрана дата порівнюється з датою видачі докумету.")));
    auto* group = new QGroupBox(QStringLiteral(" Критерій автоматичного відбору заявок "), page);
    group->setObjectName(QStringLiteral("gbCriteria"));
    auto* g = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Видалити замовлення включно до дати:"), group));
    dtpBefore = new QDateEdit(QDate(2003, 4, 25), group);
    dtpBefore->setObjectName(QStringLiteral("dtpBefore"));
    dtpBefore->setCalendarPopup(true);
    dtpBefore->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    row->addWidget(dtpBefore);
    row->addStretch();
    g->addLayout(row);
    chbWithSign = new QCheckBox(QStringLiteral("Видаляти тільки підписані замовлення"), group);
    chbWithSign->setObjectName(QStringLiteral("chbWithSign"));
    chbWithSign->setChecked(true);
    chbWithSended = new QCheckBox(QStringLiteral("Видаляти тільки відправлені замовлення"), group);
    chbWithSended->setObjectName(QStringLiteral("chbWithSended"));
    chbWithSended->setChecked(true);
    g->addWidget(chbWithSign);
    g->addWidget(chbWithSended);
    v->addWidget(group);
    v->addStretch();
}

void TfrmCleaner::buildStep2(QWidget* page) {
    qrResSchool = new QStandardItemModel(this);
    qrResRequest = new QStandardItemModel(this);
    qrResAnketa = new QStandardItemModel(this);
    qrResSchool->setHorizontalHeaderLabels({QStringLiteral("School_ID"), QStringLiteral("NName")});
    qrResRequest->setHorizontalHeaderLabels({QStringLiteral("Request_id"), QStringLiteral("Замовлення")});
    qrResAnketa->setHorizontalHeaderLabels({QStringLiteral("Прізвище, ім'я та по-батькові"), QStringLiteral("Відзнака"),
                                            QStringLiteral("Дата нар."), QStringLiteral("Докум., що засвід. особу"),
                                            QStringLiteral("Стать"), QStringLiteral("Основа"), QStringLiteral("Anketa_id")});
    auto bar = [page](QLabel*& label, QPushButton*& button, const char* labelName, const QString& caption, const char* name) {
        auto* w = new QWidget(page);
        label = new QLabel(w);
        label->setObjectName(QString::fromLatin1(labelName));
        button = new QPushButton(caption, w);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(label, 1);
        h->addWidget(button);
        return w;
    };
    auto* left = new QVBoxLayout;
    left->addWidget(bar(lblSchoolCnt, sbtnDeleteSchool, "lblSchoolCnt", QStringLiteral("Видалити НЗ"), "sbtnDeleteSchool"));
    grdSchool = grid(page, qrResSchool, "grdSchool");
    left->addWidget(grdSchool);
    auto* right = new QVBoxLayout;
    right->addWidget(bar(lblRequest, sbtnDeleteRequest, "lblRequest", QStringLiteral("Видалити заявку"), "sbtnDeleteRequest"));
    grdRequest = grid(page, qrResRequest, "grdRequest");
    right->addWidget(grdRequest, 1);
    grdAnketa = grid(page, qrResAnketa, "grdAnketa");
    right->addWidget(grdAnketa, 1);
    auto* h = new QHBoxLayout(page);
    h->addLayout(left, 1);
    h->addLayout(right, 2);
}

void TfrmCleaner::buildStep3(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(paragraph(page, QStringLiteral("Процес виделення  вибраної Вами інформації в архів завершений. Створений файл рекомендуєьтся скопіювати на будь-який інший носій інформації для подальшого його збереження.")));
    v->addWidget(new QLabel(QString(), page));
    v->addWidget(paragraph(page, QStringLiteral("Обов\"язково після закриття помічника необхідно провести переіндексацію таблиць: меню \"Адміністрування\" пункт \"Переіндексація всіх таблиць\".")));
    v->addStretch();
}

int TfrmCleaner::Step() const { return nbWizard->currentIndex(); }

void TfrmCleaner::ShowStep(int page) {
    Hourglass busy;
    nbWizard->setCurrentIndex(page);
    ImgLeft->setVisible(page != 1);
    ImgLeft->setFixedWidth(page == 1 ? 0 : 180);
    switch (page) {
    case 0:
        lblHeader->setText(QStringLiteral("Крок 1 з 3: встановлення умов вибору замовлень"));
        lblInfo->clear();
        sbtnNext->setEnabled(true);
        sbtnNext->setText(QStringLiteral("Вперед  >"));
        sbtnCancel->setEnabled(true);
        break;
    case 1:
        lblHeader->setText(QStringLiteral("Крок 2 з 3: перегляд вибраного списку замовлень"));
        lblInfo->setText(QStringLiteral("Всього замовлень: ") + QString::number(RequestCount));
        sbtnNext->setText(QStringLiteral("Вперед  >"));
        sbtnCancel->setEnabled(true);
        RefreshResultLists();
        break;
    default:
        lblHeader->setText(QStringLiteral("Крок 3 з 3: операція видалення замовлень завершена"));
        lblInfo->setText(QStringLiteral("Назва сформованого файла: \"%1\"").arg(QDir::toNativeSeparators(ArchiveName)));
        sbtnCancel->setEnabled(false);
        sbtnNext->setEnabled(true);
        sbtnNext->setText(QStringLiteral("Закрити"));
        break;
    }
    sbtnPrev->setEnabled(page == 1 || page == 2);
    layout()->activate();
}

void TfrmCleaner::NextClick() {
    pnlBottom->setEnabled(false);
    nbWizard->setEnabled(false);
    struct Enable {
        TfrmCleaner* w;
        ~Enable() {
            w->pnlBottom->setEnabled(true);
            w->nbWizard->setEnabled(true);
        }
    } enable{this};
    switch (Step()) {
    case 0: {
        auto& db = mainDb();
        const QStringList ids = SelectOutdated(db, dtpBefore->date(), chbWithSign->isChecked(), chbWithSended->isChecked());
        RequestCount = int(ids.size());
        {
            Hourglass busy;
            auto splash = progressWindow(this, false);
            TempTablesCreated = CopySelection(db, ids, eventsFor(splash.get(), this));
        }
        ShowStep(1);
        break;
    }
    case 1:
        if (archiveAndDelete()) ShowStep(2);
        break;
    default:
        accept();
        break;
    }
}

bool TfrmCleaner::archiveAndDelete() {
    Hourglass busy;
    auto splash = progressWindow(this, true);
    try {
        if (!TempTablesCreated && !CreateTempTables(mainDb())) throw KvError(MsgTempTables());
        TempTablesCreated = true;
        ArchiveName = ArchiveAndDelete(mainDb(), TempFolder, BackupFolder, kv::core::CurrentNodeId, eventsFor(splash.get(), this));
        return true;
    } catch (const KvError& e) {
        ShowCleanerError(e.message(), splash.get(), this);
        return false;
    }
}

void TfrmCleaner::PrevClick() {
    if (Step() == 1) dropCopies();
    if (Step() > 0) ShowStep(Step() - 1);
}

void TfrmCleaner::dropCopies() {
    trSchool->stop();
    trRequest->stop();
    for (auto* m : {qrResSchool, qrResRequest, qrResAnketa}) m->removeRows(0, m->rowCount());
    if (TempTablesCreated && kv::core::dmData && DropTempTables(mainDb())) TempTablesCreated = false;
}

QString TfrmCleaner::currentSchoolId() const {
    const QModelIndex i = grdSchool->currentIndex();
    return i.isValid() ? qrResSchool->item(i.row(), 0)->text() : QString();
}

QString TfrmCleaner::currentRequestId() const {
    const QModelIndex i = grdRequest->currentIndex();
    return i.isValid() ? qrResRequest->item(i.row(), 0)->text() : QString();
}

void TfrmCleaner::RefreshResultLists() {
    trSchool->stop();
    trRequest->stop();
    const QSignalBlocker block(grdSchool->selectionModel());
    qrResSchool->removeRows(0, qrResSchool->rowCount());
    if (TempTablesCreated) {
        QSqlQuery q = mainDb().exec(SqlArchiveSchools());
        while (q.next())
            qrResSchool->appendRow({new QStandardItem(q.value(0).toString()), new QStandardItem(q.value(1).toString())});
    }
    grdSchool->resizeColumnsToContents();
    const bool any = qrResSchool->rowCount() > 0;
    lblSchoolCnt->setText(QStringLiteral("Всього НЗ: ") + QString::number(qrResSchool->rowCount()));
    sbtnDeleteSchool->setEnabled(any);
    sbtnDeleteRequest->setEnabled(any);
    sbtnNext->setEnabled(any);
    if (any) grdSchool->setCurrentIndex(qrResSchool->index(0, 0));
    reloadRequests();
}

void TfrmCleaner::reloadRequests() {
    trSchool->stop();
    Hourglass busy;
    ++requestReloads;
    const QSignalBlocker block(grdRequest->selectionModel());
    qrResRequest->removeRows(0, qrResRequest->rowCount());
    const QString school = currentSchoolId();
    if (TempTablesCreated && !school.isEmpty()) {
        QSqlQuery q = mainDb().exec(QStringLiteral("select * from temp.pRequest where School_ID = :School_ID and History = '0'"),
                                    {{QStringLiteral("School_ID"), school.toInt()}});
        while (q.next()) {
            const QSqlRecord r = q.record();
            qrResRequest->appendRow({new QStandardItem(text(r, "Request_id")),
                                     new QStandardItem(kv::requests::GetRequestCaption(r, false))});
            qrResRequest->item(qrResRequest->rowCount() - 1, 0)->setData(text(r, "Okr"), Qt::UserRole);
        }
    }
    grdRequest->resizeColumnsToContents();
    lblRequest->setText(QStringLiteral("Замовлень у вибраного НЗ: ") + QString::number(qrResRequest->rowCount()));
    if (qrResRequest->rowCount() > 0) grdRequest->setCurrentIndex(qrResRequest->index(0, 0));
    reloadAnketas();
}

void TfrmCleaner::reloadAnketas() {
    trRequest->stop();
    Hourglass busy;
    ++anketaReloads;
    qrResAnketa->removeRows(0, qrResAnketa->rowCount());
    const QString request = currentRequestId();
    if (!TempTablesCreated || request.isEmpty()) return;
    const QString okr = qrResRequest->item(grdRequest->currentIndex().row(), 0)->data(Qt::UserRole).toString();
    QSqlQuery q = mainDb().exec(
        QStringLiteral("select Pib, Dp_class, Birthday, Pers_doc_type, Pers_doc_seria, Pers_doc_num, Sex, Payment, Anketa_id "
                       "from temp.pAnketa where REQUEST_ID = :Request_ID and History = '0' order by PIB collate CP1251"),
        {{QStringLiteral("Request_ID"), request}});
    while (q.next()) {
        const QSqlRecord r = q.record();
        const QDate birthday = kv::db::dateFromStored(r.value(QStringLiteral("Birthday")));
        qrResAnketa->appendRow({new QStandardItem(kv::core::PibToText(text(r, "Pib"))),
                                new QStandardItem(kv::core::DpClassText(okr, text(r, "Dp_class"))),
                                new QStandardItem(birthday.isValid() ? birthday.toString(QStringLiteral("dd.MM.yyyy")) : QString()),
                                new QStandardItem(kv::core::PersDocText(text(r, "Pers_doc_type"), text(r, "Pers_doc_seria"),
                                                                        text(r, "Pers_doc_num"))),
                                new QStandardItem(kv::core::SexShortName(text(r, "Sex"))),
                                new QStandardItem(kv::core::PaymentText(text(r, "Payment"))),
                                new QStandardItem(text(r, "Anketa_id"))});
    }
}

void TfrmCleaner::DeleteRequestClick() {
    const QString id = currentRequestId();
    if (id.isEmpty()) return;
    if (!RemoveFromSelection(mainDb(), id)) kv::sys::showWarning(this, MsgRemoveFailed());
    else RefreshResultLists();
}

void TfrmCleaner::DeleteSchoolClick() {
    const QString school = currentSchoolId();
    if (school.isEmpty()) return;
    {
        Hourglass busy;
        QStringList ids;
        QSqlQuery q = mainDb().exec(QStringLiteral("select distinct Request_ID from temp.pRequest where School_ID = :School_ID"),
                                    {{QStringLiteral("School_ID"), school.toInt()}});
        while (q.next()) ids << q.value(0).toString();
        for (const QString& id : ids)
            if (!RemoveFromSelection(mainDb(), id)) kv::sys::showWarning(this, MsgRemoveFailed());
    }
    RefreshResultLists();
}

void TfrmCleaner::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (sbtnCancel->isEnabled()) reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmCleaner::done(int r) {
    dropCopies();
    QDialog::done(r);
}

} // namespace kv::exchange
