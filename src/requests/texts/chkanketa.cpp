#include "requests/texts/chkanketa.h"

#include "requests/texts/answers.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/commands.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::requests::texts {

using kv::KvError;

namespace {

kv::db::Database& db() { return kv::core::RequireDataModule().dbKVELOR; }

const QString kPhotoCaption = QStringLiteral("Перевірка фотографій");
const QString kDeletedCaption = QStringLiteral("Перевірка вилучених анкет");
const QString kPaymentCaption = QStringLiteral("Перевірка форми оплати");
const QString kBreak = QStringLiteral("\n\r");
const QString kKeyCondition =
    QStringLiteral("Request_id=:r and Update_id=:u and Update_time=:t and Anketa_id=:a");

kv::db::Params keyParams(const QString& r, int u, const QVariant& t, const QString& a) {
    return {{"r", r}, {"u", u}, {"t", t}, {"a", a}};
}
kv::db::Params keyParams(const CheckRow& row) {
    return keyParams(row.requestId, row.updateId, kv::db::isoDateTime(row.updateTime), row.anketaId);
}

QString str(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

bool decided(QMessageBox::StandardButton a) { return a == QMessageBox::NoToAll || a == QMessageBox::YesToAll; }
bool yes(QMessageBox::StandardButton a) { return a == QMessageBox::Yes || a == QMessageBox::YesToAll; }
bool no(QMessageBox::StandardButton a) { return a == QMessageBox::No || a == QMessageBox::NoToAll; }

// Runs one repair statement; false with the reason when it fails or finds no row to change.
bool runRepair(const QString& sql, const kv::db::Params& params, QString* error) {
    try {
        QSqlQuery q = db().exec(sql, params);
        if (q.numRowsAffected() > 0) return true;
        *error = QStringLiteral("Запис анкети не знайдено");
    } catch (...) {
        *error = kv::sys::commandErrorText(std::current_exception());
    }
    return false;
}

} // namespace

TfrmCheckAnketa::TfrmCheckAnketa(QWidget* owner, int mode) : QDialog(owner), mode_(mode) {
    setWindowTitle(mode_ == 0 ? kPhotoCaption : kDeletedCaption);
    resize(609, 353);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral(" Події ... "), this);
    auto* groupLayout = new QVBoxLayout(group);
    lvExcept = new QTreeWidget(group);
    lvExcept->setObjectName("lvExcept");
    lvExcept->setRootIsDecorated(false);
    lvExcept->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvExcept->setHeaderLabels({QString(), QStringLiteral("Прізвищє, ім'я, побатькові"), QStringLiteral("Народження"),
                               QStringLiteral("Документ"), QStringLiteral("Тип документу")});
    const int widths[] = {22, 200, 80, 110, 170};
    for (int i = 0; i < 5; ++i) lvExcept->setColumnWidth(i, widths[i]);
    groupLayout->addWidget(lvExcept);
    layout->addWidget(group);

    auto* statusHolder = new QWidget(this);
    auto* stack = new QStackedLayout(statusHolder);
    stack->setStackingMode(QStackedLayout::StackAll);
    panelStatus = new QLabel(statusHolder);
    panelStatus->setObjectName("panelStatus");
    panelStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    prbProgress = new QProgressBar(statusHolder);
    prbProgress->setObjectName("prbProgress");
    prbProgress->setTextVisible(false);
    prbProgress->hide();
    stack->addWidget(panelStatus);
    stack->addWidget(prbProgress);
    layout->addWidget(statusHolder);
    labelError = new QLabel(this);
    labelError->setObjectName("labelError");
    layout->addWidget(labelError);

    auto* buttons = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("Старт"), this);
    btnStop = new QPushButton(QStringLiteral("Стоп"), this);
    btnClose = new QPushButton(QStringLiteral("Закрити"), this);
    btnStart->setObjectName("btnStart");
    btnStop->setObjectName("btnStop");
    btnClose->setObjectName("btnClose");
    btnStop->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });

    timerError = new QTimer(this);
    timerError->setInterval(kWatchdogMs);
    timerError->setSingleShot(true);
    timerError->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5% early
    connect(timerError, &QTimer::timeout, this, [this] { timerErrorTimer(); });
    poll_ = new QTimer(this);
    poll_->setInterval(5);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (photoJob_) pollPhoto();
        if (deletedJob_) pollDeleted();
    });
}

// A worker still in flight is abandoned with its job; it reports to nobody.
TfrmCheckAnketa::~TfrmCheckAnketa() = default;

QString TfrmCheckAnketa::CheckLogPath() { return QDir(kv::core::AppDir).filePath(QStringLiteral("AnketaCheck.log")); }

QList<int> TfrmCheckAnketa::RowStates() const {
    QList<int> out;
    for (int i = 0; i < lvExcept->topLevelItemCount(); ++i) out << lvExcept->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return out;
}

QString TfrmCheckAnketa::RowName(int row) const {
    auto* item = lvExcept->topLevelItem(row);
    return item ? item->text(1) : QString();
}

void TfrmCheckAnketa::closeEvent(QCloseEvent* e) {
    if (state_ == CheckState::Running) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmCheckAnketa::reject() {
    if (state_ == CheckState::Running) return;
    photoJob_.reset();
    QDialog::reject();
}

void TfrmCheckAnketa::SetCheckState(CheckState s) {
    if (s == state_) return;
    state_ = s;
    const bool running = s == CheckState::Running;
    btnStart->setEnabled(!running);
    btnStop->setEnabled(running);
    btnClose->setEnabled(!running);
}

void TfrmCheckAnketa::btnStartClick() {
    report_.clear();
    stopRequested_ = false;
    photoJob_.reset();  // the worker of a stopped check, when still in flight, is abandoned
    timerError->stop();
    if (mode_ == 0)
        StartPhotoCheck();
    else
        StartDeletedCheck();
}

void TfrmCheckAnketa::btnStopClick() {
    if (mode_ == 0) {
        SetCheckState(CheckState::Stopped);
    } else {
        stopRequested_ = true;
        if (deletedJob_) deletedJob_->Stop();
    }
}

// ---- event list

void TfrmCheckAnketa::AddEventRow() {
    auto* item = new QTreeWidgetItem(lvExcept, QStringList{QString(), QString(), QString(), QString(), QString()});
    item->setData(0, Qt::UserRole, kRowChecking);
    lvExcept->scrollToBottom();
}

void TfrmCheckAnketa::RemoveCurrentRow() {
    const int n = lvExcept->topLevelItemCount();
    if (n > 0) delete lvExcept->takeTopLevelItem(n - 1);
}

void TfrmCheckAnketa::ShowRow(const QString& pib, const QDate& birthday, const QString& seria, const QString& number,
                              const QString& shortName, int state) {
    const int n = lvExcept->topLevelItemCount();
    if (n == 0) AddEventRow();
    QTreeWidgetItem* item = lvExcept->topLevelItem(lvExcept->topLevelItemCount() - 1);
    item->setText(1, kv::core::PibToText(pib));
    item->setText(2, birthday.isValid() ? birthday.toString(QStringLiteral("dd.MM.yyyy")) : QString());
    item->setText(3, seria + QStringLiteral("  ") + number);
    item->setText(4, shortName);
    SetCurrentState(state);
}

void TfrmCheckAnketa::SetCurrentState(int state) {
    const int n = lvExcept->topLevelItemCount();
    if (n == 0) return;
    QTreeWidgetItem* item = lvExcept->topLevelItem(n - 1);
    item->setData(0, Qt::UserRole, state);
    item->setText(0, QString::number(state));
}

QMessageBox::StandardButton TfrmCheckAnketa::Ask(const QString& text) {
    if (decided(lastAnswer_)) return lastAnswer_;
    lastAnswer_ = AskWarning(this, text, kRepairButtons);
    return lastAnswer_;
}

// ---- photo check

void TfrmCheckAnketa::StartPhotoCheck() {
    SetCheckState(CheckState::Running);
    lastAnswer_ = QMessageBox::NoButton;
    lvExcept->clear();
    master_.clear();
    masterIndex_ = 0;
    try {
        const int count = db().scalar(QStringLiteral("select count(*) CNT from anketa")).toInt();
        if (count > 0) {
            setWindowTitle(kPhotoCaption + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
            prbProgress->setRange(0, count);
            prbProgress->setValue(0);
            prbProgress->show();
        }
        QSqlQuery q = db().exec(QStringLiteral(
            "select A.Request_id, A.Update_id, A.Update_time, A.Anketa_id, A.Pib, A.Pers_doc_seria, A.Pers_doc_num, "
            "A.Birthday, O.Short_Name from Anketa A, Request R, Okr O where R.Request_id=A.Request_id and "
            "R.Update_id=A.Update_id and R.Update_time=A.Update_time and O.Okr_ID=R.Okr"));
        while (q.next())
            master_ << MasterRow{str(q.value(0)), q.value(1).toInt(), q.value(2), str(q.value(3)), str(q.value(4)),
                                 str(q.value(5)),  str(q.value(6)),   str(q.value(8)), kv::db::dateFromStored(q.value(7))};
    } catch (...) {
        kv::sys::showMessage(this, kv::sys::MsgKind::Plain, QStringLiteral("Error in master query\r\n") + kv::sys::commandErrorText(std::current_exception()));
        prbProgress->hide();
        SetCheckState(CheckState::Idle);
        return;
    }
    if (master_.isEmpty()) {
        SetCheckState(CheckState::Idle);
        prbProgress->hide();
        return;
    }
    AddEventRow();
    CheckNextPhoto();
}

void TfrmCheckAnketa::CheckNextPhoto() {
    const MasterRow& m = master_.at(masterIndex_);
    setWindowTitle(kPhotoCaption + QLatin1Char(' ') + QString::number(masterIndex_ + 1) + QLatin1Char('(') +
                   QString::number(master_.size()) + QLatin1Char(')'));
    ShowRow(m.pib, m.birthday, m.seria, m.number, m.shortName, kRowChecking);
    std::optional<QByteArray> photo;
    try {
        QSqlQuery q = db().exec(QStringLiteral("select Photo from Anketa where ") + kKeyCondition,
                                keyParams(m.requestId, m.updateId, m.updateTime, m.anketaId));
        if (q.next()) photo = q.value(0).toByteArray();
    } catch (const KvError&) {
    }
    if (!photo) {
        // Handled from the event loop, so a long run of such rows does not nest calls.
        QTimer::singleShot(0, this, [this] { PhotoThreadDone(kPhotoNotFound, QStringLiteral("Records not found")); });
        return;
    }
    photoJob_ = TPhotoThread::Start(*photo);
    timerError->start();
    poll_->start();
}

void TfrmCheckAnketa::pollPhoto() {
    if (!photoJob_ || !photoJob_->Finished()) return;
    const auto job = std::move(photoJob_);
    photoJob_.reset();
    if (!deletedJob_) poll_->stop();
    PhotoThreadDone(job->Code(), job->Text());
}

void TfrmCheckAnketa::PhotoThreadDone(int code, const QString& text) {
    timerError->stop();
    if (code == kPhotoOk) {
        SetCurrentState(kRowCorrect);
    } else {
        labelError->setText(text);
        AskDeleteDamaged();
        AddEventRow();
    }
    ContinuePhotoCheck();
}

void TfrmCheckAnketa::timerErrorTimer() {
    if (!photoJob_) return;
    // The decoder has not come back: its job is forgotten, whatever it leaves later is dropped.
    photoJob_.reset();
    poll_->stop();
    timerError->stop();
    AskDeleteDamaged();
    AddEventRow();
    ContinuePhotoCheck();
}

void TfrmCheckAnketa::ContinuePhotoCheck() {
    if (state_ != CheckState::Running) {
        prbProgress->hide();
        panelStatus->setText(QStringLiteral("Перевірку прервано"));
        RemoveCurrentRow();
        SetCheckState(CheckState::Idle);
        return;
    }
    prbProgress->setValue(prbProgress->value() + 1);
    ++masterIndex_;
    if (masterIndex_ < master_.size()) {
        CheckNextPhoto();
        return;
    }
    prbProgress->hide();
    panelStatus->setText(QStringLiteral("Перевірку закінчено"));
    RemoveCurrentRow();
    SetCheckState(CheckState::Idle);
    labelError->clear();
}

void TfrmCheckAnketa::AskDeleteDamaged() {
    const MasterRow& m = master_.at(masterIndex_);
    const auto answer = Ask(QStringLiteral("Анкету ") + kv::core::PibToText(m.pib) + QStringLiteral(" пошкоджено.") + kBreak +
                            QStringLiteral("Вікористання цієї анкети неможливо.") + kBreak + QStringLiteral("Вилучити ?"));
    if (yes(answer)) {
        QString error;
        if (runRepair(QStringLiteral("DELETE FROM Anketa WHERE Request_id = :r AND Update_id = :u AND Update_time = :t "
                                     "AND Anketa_id = :a"),
                      keyParams(m.requestId, m.updateId, m.updateTime, m.anketaId), &error)) {
            SetCurrentState(kRowDeleted);
        } else {
            kv::sys::showError(this, error);
            SetCurrentState(kRowKept);
        }
    } else if (no(answer)) {
        SetCurrentState(kRowKept);
    } else {
        SetCheckState(CheckState::Stopped);
        SetCurrentState(kRowKept);
    }
}

// ---- deleted versions and payment

// Every row of a questionnaire is listed once, with the names of its request's last version;
// requests without a faculty are included.
QList<CheckRow> TfrmCheckAnketa::ReadCheckRows(const QString& condition) {
    static const QString lastVersion = QStringLiteral(
        " where R.Request_ID=A.Request_ID order by R.Update_ID desc, R.Update_Time desc");
    QSqlQuery q = db().exec(
        QStringLiteral("select A.Request_ID, A.Update_ID, A.Update_Time, A.Anketa_ID, A.Oper, A.Pib, A.Birthday, "
                       "A.Pers_doc_seria, A.Pers_doc_num, A.Payment, A.History, "
                       "(select O.Short_name from Request R join Okr O on O.Okr_ID=R.Okr") + lastVersion +
        QStringLiteral(" limit 1), (select S.NName from Request R join School S on S.School_ID=R.School_ID") + lastVersion +
        QStringLiteral(", S.School_date desc limit 1), (select F.FName from Request R join Faculty F on "
                       "F.School_id=R.School_ID and F.Faculty_ID=R.Faculty_ID") + lastVersion +
        QStringLiteral(", F.Faculty_date desc limit 1) from Anketa A where ") + condition +
        QStringLiteral(" order by A.Request_ID, A.Pib, A.Pers_doc_seria, A.Pers_doc_num, A.Update_ID, A.Update_Time, "
                       "A.Anketa_ID"));
    QList<CheckRow> rows;
    while (q.next()) {
        CheckRow r;
        r.requestId = str(q.value(0));
        r.updateId = q.value(1).toInt();
        r.updateTime = kv::db::dateTimeFromStored(q.value(2));
        r.anketaId = str(q.value(3));
        r.oper = str(q.value(4));
        r.pib = str(q.value(5));
        r.birthday = kv::db::dateFromStored(q.value(6));
        r.seria = str(q.value(7));
        r.number = str(q.value(8));
        r.payment = str(q.value(9));
        r.history = str(q.value(10));
        r.shortName = str(q.value(11));
        r.schoolName = str(q.value(12));
        r.facultyName = str(q.value(13));
        rows << r;
    }
    return rows;
}

QString TfrmCheckAnketa::ReportLine(const CheckRow& r) const {
    return QStringLiteral("ПІБ-") + kv::core::PibToText(r.pib) + QStringLiteral("; Заклад-") + r.schoolName +
           QStringLiteral("; Факультет-") + r.facultyName + QStringLiteral("; Тип документа-") + r.shortName;
}

QMessageBox::StandardButton TfrmCheckAnketa::ConfirmRepair(const QString& name) {
    return Ask(QStringLiteral("Анкету ") + kv::core::PibToText(name) + QStringLiteral(" пошкоджено.") + kBreak +
               QStringLiteral("Виправити ?"));
}

void TfrmCheckAnketa::StartDeletedCheck() {
    SetCheckState(CheckState::Running);
    lastAnswer_ = QMessageBox::NoButton;
    lvExcept->clear();
    report_ << QStringLiteral("Анкети котрі виправлялись") << QString();
    QList<QList<CheckRow>> persons;
    try {
        for (const CheckRow& r : ReadCheckRows(QStringLiteral("1=1"))) {
            const bool same = !persons.isEmpty() && persons.last().first().requestId == r.requestId &&
                              persons.last().first().pib == r.pib && persons.last().first().seria == r.seria &&
                              persons.last().first().number == r.number;
            if (!same) persons.append(QList<CheckRow>());
            persons.last() << r;
        }
    } catch (...) {
        kv::sys::showError(this, kv::sys::commandErrorText(std::current_exception()));
        persons.clear();
    }
    persons_ = int(persons.size());
    if (persons.isEmpty()) {
        DeletedThreadDone();
        return;
    }
    setWindowTitle(kDeletedCaption + QStringLiteral("1 (") + QString::number(persons_) + QLatin1Char(')'));
    prbProgress->setRange(0, persons_);
    prbProgress->setValue(0);
    prbProgress->show();
    AddEventRow();
    deletedJob_ = TDeletedThread::Start(std::move(persons));
    poll_->start();
}

void TfrmCheckAnketa::pollDeleted() {
    if (!deletedJob_ || !deletedJob_->Finished()) return;
    if (!photoJob_) poll_->stop();
    RunDeletedFindings();
    deletedJob_.reset();
    RunPaymentCheck();
    DeletedThreadDone();
}

void TfrmCheckAnketa::RunDeletedFindings() {
    const auto& findings = deletedJob_->Findings();
    for (int person = 0; person < findings.size(); ++person) {
        for (const RepairProposal& p : findings.at(person)) {
            if (stopRequested_) break;
            const CheckRow& c = p.cancellation;
            ShowRow(c.pib, c.birthday, c.seria, c.number, c.shortName, kRowChecking);
            const auto answer = ConfirmRepair(p.name);
            if (yes(answer)) {
                QString error;
                const bool reattach = p.kind == RepairProposal::Reattach;
                const bool ok =
                    reattach ? runRepair(QStringLiteral("update Anketa set Anketa_id=:na, Payment=:pay, Update_time=:open where ") +
                                             kKeyCondition,
                                         keyParams(p.target) + kv::db::Params{{"na", p.newAnketaId},
                                                                              {"pay", p.newPayment.isEmpty() ? QVariant() : QVariant(p.newPayment)},
                                                                              {"open", kv::db::isoDateTime(kv::core::OpenUpdateTime())}},
                                         &error)
                             : runRepair(QStringLiteral("update Anketa set History='1' where ") + kKeyCondition, keyParams(p.target),
                                         &error);
                if (ok) {
                    if (reattach) report_ << ReportLine(c);
                    SetCurrentState(kRowCorrect);
                } else {
                    // A repair that was not written is never reported as made.
                    if (reattach) report_ << ReportLine(c) + QStringLiteral(" - НЕ ВИПРАВЛЕНО: ") + error;
                    kv::sys::showError(this, error);
                    SetCurrentState(kRowKept);
                }
            } else if (no(answer)) {
                SetCurrentState(kRowKept);
            } else {
                stopRequested_ = true;
                SetCurrentState(kRowKept);
            }
            AddEventRow();
            if (stopRequested_ && p.kind == RepairProposal::Reattach) break;
        }
        prbProgress->setValue(person + 1);
        SetCurrentState(kRowCorrect);
        setWindowTitle(kDeletedCaption + QLatin1Char(' ') + QString::number(person + 1) + QLatin1Char('(') +
                       QString::number(persons_) + QLatin1Char(')'));
        if (stopRequested_) break;
    }
}

void TfrmCheckAnketa::RunPaymentCheck() {
    lastAnswer_ = QMessageBox::NoButton;
    setWindowTitle(kPaymentCaption);
    QList<CheckRow> rows;
    try {
        rows = ReadCheckRows(QStringLiteral("A.Payment is null"));
    } catch (...) {
        kv::sys::showError(this, kv::sys::commandErrorText(std::current_exception()));
        return;
    }
    if (rows.isEmpty()) return;
    // The phase runs after a stop too; only its questions are left out then.
    report_ << QString() << QString() << QStringLiteral("Зміни форми оплати") << QString();
    RemoveCurrentRow();
    AddEventRow();
    const auto caption = [&](int n) {
        setWindowTitle(kPaymentCaption + QLatin1Char(' ') + QString::number(n) + QLatin1Char('(') +
                       QString::number(rows.size()) + QLatin1Char(')'));
    };
    caption(1);
    prbProgress->setRange(0, int(rows.size()));
    prbProgress->setValue(0);
    prbProgress->show();
    for (int i = 0; i < rows.size() && !stopRequested_; ++i) {
        const CheckRow& r = rows.at(i);
        ShowRow(r.pib, r.birthday, r.seria, r.number, r.shortName, kRowChecking);
        const auto answer = Ask(QStringLiteral("Для ") + kv::core::PibToText(r.pib) + QStringLiteral(" не указано фінансування.") +
                                kBreak + QStringLiteral("Контрактна основа ?"));
        if (yes(answer) || no(answer)) {
            const bool contract = yes(answer);
            QString error;
            if (runRepair(QStringLiteral("update Anketa set Payment=:pay where ") + kKeyCondition,
                          keyParams(r) + kv::db::Params{{"pay", contract ? "1" : "0"}}, &error)) {
                if (contract) report_ << ReportLine(r);
                SetCurrentState(kRowCorrect);
            } else {
                if (contract) report_ << ReportLine(r) + QStringLiteral(" - НЕ ВИПРАВЛЕНО: ") + error;
                kv::sys::showError(this, error);
                SetCurrentState(kRowKept);
            }
        } else {
            stopRequested_ = true;
            SetCurrentState(kRowKept);
        }
        AddEventRow();
        SetCurrentState(kRowCorrect);
        prbProgress->setValue(i + 1);
        caption(i + 1);
    }
}

void TfrmCheckAnketa::DeletedThreadDone() {
    prbProgress->hide();
    panelStatus->setText(QStringLiteral("Перевірку закінчено"));
    RemoveCurrentRow();
    SetCheckState(CheckState::Idle);
    labelError->clear();
    SaveCheckLog();
}

void TfrmCheckAnketa::SaveCheckLog() {
    report_ << QString(60, QLatin1Char('-'));
    const QString path = CheckLogPath();
    QFile log(path);
    QByteArray bytes;
    for (const QString& line : report_) bytes += kv::text::toCp1251(line) + "\r\n";
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(bytes) != bytes.size() || !log.flush()) {
        kv::sys::showError(this, QStringLiteral("Не вдалося записати звіт у файл ") + path);
        return;
    }
    kv::sys::showMessage(this, kv::sys::MsgKind::Plain, QStringLiteral("Звіт збережено в файлі ") + path);
}

void ShowCheckAnketa(QWidget* owner, int mode) {
    TfrmCheckAnketa dialog(owner, mode);
    dialog.exec();
}

} // namespace kv::requests::texts
