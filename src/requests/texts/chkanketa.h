#pragma once
// The questionnaire check: mode 0 decodes every stored photo and offers damaged questionnaires
// for deletion; mode 1 re-attaches cancellation rows that carry a wrong questionnaire id, marks
// the versions they supersede historical, asks for missing payment kinds, and appends a report
// block to AnketaCheck.log. The work that may be slow runs on workers (photojob.h); this window
// alone reads and writes the database, asks, and shows.

#include "requests/texts/photojob.h"

#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QVariant>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::requests::texts {

enum class CheckState { Running, Idle, Stopped };

// Row states of the event list.
inline constexpr int kRowChecking = 0;
inline constexpr int kRowCorrect = 1;
inline constexpr int kRowDeleted = 2;
inline constexpr int kRowKept = 3;
// The word a row's state shows in its first column.
QString RowStateText(int state);

inline constexpr int kWatchdogMs = 5000;

class TfrmCheckAnketa : public QDialog {
    Q_OBJECT
public:
    TfrmCheckAnketa(QWidget* owner, int mode);
    ~TfrmCheckAnketa() override;

    int Mode() const { return mode_; }
    CheckState State() const { return state_; }
    const QStringList& Report() const { return report_; }
    // State of each row left in the event list.
    QList<int> RowStates() const;
    QString RowName(int row) const;
    static QString CheckLogPath();

    QTreeWidget* lvExcept = nullptr;
    QLabel* panelStatus = nullptr;
    QProgressBar* prbProgress = nullptr;
    QLabel* labelError = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* timerError = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    struct MasterRow {
        QString requestId;
        int updateId = 0;
        QVariant updateTime;  // as stored, so the key matches exactly
        QString anketaId, pib, seria, number, shortName;
        QDate birthday;
    };

    void btnStartClick();
    void btnStopClick();
    void SetCheckState(CheckState s);

    // ---- event list
    void AddEventRow();
    void RemoveCurrentRow();
    void ShowRow(const QString& pib, const QDate& birthday, const QString& seria, const QString& number,
                 const QString& shortName, int state);
    void SetCurrentState(int state);
    void clearStatus();

    // ---- photo check
    void StartPhotoCheck();
    void CheckNextPhoto();
    void PhotoThreadDone(int code, const QString& text);
    void ContinuePhotoCheck();
    void timerErrorTimer();
    void pollPhoto();
    void AskDeleteDamaged();

    // ---- deleted versions and payment
    void StartDeletedCheck();
    void pollDeleted();
    void RunDeletedFindings();
    void RunPaymentCheck();
    void DeletedThreadDone();
    void SaveCheckLog();
    QMessageBox::StandardButton Ask(const QString& text);
    QMessageBox::StandardButton ConfirmRepair(const QString& name);
    QString ReportLine(const CheckRow& r) const;
    QList<CheckRow> ReadCheckRows(const QString& condition);

    int mode_;
    CheckState state_ = CheckState::Idle;
    QMessageBox::StandardButton lastAnswer_ = QMessageBox::NoButton;
    QStringList report_;
    bool stopRequested_ = false;

    QList<MasterRow> master_;
    int masterIndex_ = 0;
    std::shared_ptr<TPhotoThread> photoJob_;
    std::shared_ptr<TDeletedThread> deletedJob_;
    int persons_ = 0;
    QTimer* poll_ = nullptr;
};

// Creates the check in `mode`, shows it modally and frees it.
void ShowCheckAnketa(QWidget* owner, int mode);

} // namespace kv::requests::texts
