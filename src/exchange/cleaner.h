#pragma once
// The archiving wizard for outdated requests: step 1 sets the date and the two criteria, step 2
// shows the selection by institution and lets the operator drop requests from it, step 3 names the
// archive written. The work itself is done by the operations of cleanlib.

#include <QDialog>
#include <QString>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QTimer;
class QWidget;

namespace kv::core { class TfrmSplash; }

namespace kv::exchange {

// Runs the wizard modally; `tempDir` is made first (the wizard does not open when it cannot be).
void RunCleaner(const QString& backupDir, const QString& tempDir, QWidget* parent = nullptr);

// Hides the progress window while the error box is up.
void ShowCleanerError(const QString& msg, kv::core::TfrmSplash* progress, QWidget* parent);

class TfrmCleaner : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCleaner(QWidget* parent = nullptr);
    ~TfrmCleaner() override;

    QString TempFolder;
    QString BackupFolder;
    bool TempTablesCreated = false;
    int RequestCount = 0;
    QString ArchiveName;  // the archive written last

    void ShowStep(int page);
    int Step() const;
    void NextClick();
    void PrevClick();
    void DeleteRequestClick();
    void DeleteSchoolClick();
    void RefreshResultLists();

    // How many times each detail list was reloaded.
    int requestReloads = 0;
    int anketaReloads = 0;

    QWidget *pnlHeader, *pnlBottom;
    QLabel *lblHeader, *lblInfo, *ImgLeft, *lblSchoolCnt, *lblRequest;
    QStackedWidget* nbWizard;
    QPushButton *sbtnCancel, *sbtnPrev, *sbtnNext, *sbtnDeleteSchool, *sbtnDeleteRequest;
    QDateEdit* dtpBefore;
    QCheckBox *chbWithSign, *chbWithSended;
    QTableView *grdSchool, *grdRequest, *grdAnketa;
    QStandardItemModel *qrResSchool, *qrResRequest, *qrResAnketa;
    QTimer *trSchool, *trRequest;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int r) override;

private:
    void buildStep1(QWidget* page);
    void buildStep2(QWidget* page);
    void buildStep3(QWidget* page);
    void dropCopies();
    void reloadRequests();
    void reloadAnketas();
    QString currentSchoolId() const;
    QString currentRequestId() const;
    bool archiveAndDelete();
};

} // namespace kv::exchange
