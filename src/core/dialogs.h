#pragma once
// The reusable windows of the program: the progress window of long operations, the start-up
// progress window, the package password dialog, the message box and the about box.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kv::core {

// ---- Progress of long operations ----
class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* parent = nullptr);
    void SetCancelShown(bool shown);  // the gauge panels widen into the button's place when it is hidden

    QLabel* labelAction = nullptr;
    QLabel* labelRequest = nullptr;
    QProgressBar* progresRequest = nullptr;
    QLabel* labelAnketa = nullptr;
    QProgressBar* progresAnketa = nullptr;
    QPushButton* buttonCancel = nullptr;
    bool StopRequested = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void arrange();
    QWidget* panelRequest_ = nullptr;
    QWidget* panelAnketa_ = nullptr;
};
extern TfrmSplash* frmSplash;

// ---- Start-up progress ----
class TfrmProgressBars : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgressBars(QWidget* parent = nullptr);
    void InitFormWidth();
    void SetSingleBar(bool single);
    void SetCancelShown(bool shown);

    QLabel* lblDetail = nullptr;
    QProgressBar* prgbDetail = nullptr;
    QLabel* lblTotal = nullptr;
    QProgressBar* prgbTotal = nullptr;
    QPushButton* btnCancel = nullptr;
    bool Proceed = true;
    bool SingleBar = true;
    bool CancelShown = true;

private:
    void arrangeHeight();
};

// ---- Package password ----
// The password the user confirmed last; emptied when the dialog opens, on a mismatch, and at the
// end of the program. The operation that reads it clears it once it has used it (TakePasswordText).
extern QString PasswordText;
QString TakePasswordText();

class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    // mode 2: the password is typed twice (a package is formed); mode 1: once (opened or checked).
    explicit TfrmPassword(int mode, QWidget* parent = nullptr);

    QLineEdit* txtPassword = nullptr;
    QLabel* labelConfirm = nullptr;
    QLineEdit* txtConfirm = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCancel = nullptr;

private:
    void updateOk();
    void onOk();
    bool confirm_ = false;
};
extern TfrmPassword* frmPassword;
// Shows the dialog modally; QDialog::Accepted with the password in PasswordText, else Rejected.
int ShowPasswordDialog(int mode, QWidget* parent = nullptr);

// ---- Message box ----
enum class QuestionKind { Warning, Error, Information, Confirmation, Other };
enum QuestionButton { qbOK = 1, qbNo = 2, qbCancel = 4, qbYes = 8 };
enum class QuestionResult { OK, No, Cancel };

class TfrmQuestion : public QDialog {
    Q_OBJECT
public:
    TfrmQuestion(const QString& text, QuestionKind kind, int buttons, QWidget* parent = nullptr);

    QLabel* lblText = nullptr;
    QLabel* imWarning = nullptr;
    QLabel* imError = nullptr;
    QLabel* imInform = nullptr;
    QLabel* imConfirm = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdNo = nullptr;
    QPushButton* cmdCancel = nullptr;
    QuestionResult Result = QuestionResult::Cancel;
};
QuestionResult ShowQuestion(const QString& text, QuestionKind kind, int buttons, int helpContext = 0,
                            QWidget* parent = nullptr);

// ---- About ----
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(const QString& supportAddress, QWidget* parent = nullptr);

    QLabel* imgLogo = nullptr;
    QLabel* lblProductName = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCompanyName = nullptr;
    QLabel* lblEmail = nullptr;
    QPushButton* cmdOk = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setEmailHot(bool hot);
    QString address_;
};
// Shows the about box when the version block can be read.
void ShowAbout(const QString& supportAddress, QWidget* parent = nullptr);

} // namespace kv::core
