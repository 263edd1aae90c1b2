#pragma once
// The questionnaire editor: one person's identity document, sex, birthday, name, tax number,
// contract flag and, by the request's document type, the distinction, the ID-card privilege, the
// notes and the photo. It edits a row in memory; the version operations store it.

#include "core/formbases.h"
#include "requests/gates.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kv::core { class TComboBoxA; }

namespace kv::requests {

class TfmAnketa : public kv::core::TfrmAnyForm, public AnketaEditor {
    Q_OBJECT
public:
    explicit TfmAnketa(QWidget* parent = nullptr);

    // AnketaEditor: loads the row, shows the dialog modally, and on OK writes the row back.
    bool EditAnketa(QSqlRecord& row, bool adding, bool editable) override;
    // Whether the dialog was left with "Додати": the caller starts the next questionnaire.
    bool AddAnotherRequested() const { return addAnother_; }

    bool LoadRequestRecv(const QString& requestId, int updateId, const QDateTime& updateTime);
    void LoadValues();
    void StoreValues();
    void CheckEditing();
    void SetControlsEnabled(bool enabled);

    // The row being edited and the document type of its request.
    const QSqlRecord& Row() const { return row_; }
    int Okr() const { return okr_; }
    bool Editable = true;

    // Controls, named after their components.
    QPlainTextEdit* memRequest;
    QGroupBox *gbDoc, *gbSex, *gbBirthday, *gbPib, *gbIpn, *gbDpClass, *gbPhoto, *gbStudy;
    QLabel *lblDocType, *lblSeria, *lblNumber, *lblLn, *lblFn, *lblMn, *lblNotes, *lblStudyBegin, *lblStudyEnd;
    QComboBox* cbDocType;
    QLineEdit *edSeria, *edNumber, *edBirthday, *edIpn, *edStudyBegin, *edStudyEnd;
    QComboBox* cbSex;
    QComboBox* LnEdit;
    kv::core::TComboBoxA *fnEdit, *mnEdit;
    QCheckBox *cbPayment, *cbPrivilege;
    QPlainTextEdit* memNotes;
    QToolButton* btBirthdayCalendar;
    QComboBox* cbDpClass;
    QStackedWidget* nbPages;
    QLabel* imgPhoto;
    QPushButton *btPhotoLoad, *btPhotoDelete, *btAdd, *btOk, *btCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutForOkr();
    void setDistinction(const QString& dpClass);
    void showPhoto();
    bool confirmSave();
    void onOk();
    void onAdd();
    void onDocExit();
    void onBirthdayExit();
    void onFirstNameExit();
    void onSeriaEdited(const QString& text);
    void onPhotoLoad();
    void onPhotoDelete();
    bool notesKeyRefused(QKeyEvent* key) const;
    bool refuseOutsideCp1251();

    QSqlRecord row_;
    bool adding_ = false;
    bool addAnother_ = false;
    bool docModified_ = false;
    bool storedPrivilege_ = false;
    bool checkingName_ = false;  // the first-name notice is up: the focus it takes is no leaving
    int okr_ = 0;
    QString requestId_;
    int updateId_ = 0;
    QDateTime updateTime_;
    QByteArray photo_;
    QByteArray storedPhoto_;
    QString dpClassCaption_;
};

// The instance that lives for the whole run (null before start-up made it).
extern TfmAnketa* fmAnketa;

// The document codes of the "Вид документа" items, in item order.
QString PersDocCodeOfItem(int item);
int PersDocItemOfCode(const QString& code);

// Whether a date lies in the window operators may type without being asked: not after today plus
// 10 years, not before today minus 90 years. An invalid date lies outside.
bool DateInWindow(const QDate& date, const QDate& today = QDate::currentDate());

} // namespace kv::requests
