#pragma once
// The requisites dialog of one request version: document type, dates, study form, faculty,
// speciality, qualification, group and note. The document type decides which requisites show;
// captions are marked "? " for a missing required value and "* " for a changed one, and OK is
// enabled by the marks. The dialog edits the row in memory; its caller writes it after OK.

#include "requests/gates.h"

#include <QDialog>
#include <QSqlRecord>
#include <QStringList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace kv::requests {

class TfmSelectSpec;

class TfmEditRequest : public QDialog, public RequisitesEditor {
    Q_OBJECT
public:
    explicit TfmEditRequest(QWidget* parent = nullptr);

    // RequisitesEditor: shows the dialog modally on `row`; true on OK with the new values in `row`.
    bool EditRequisites(QSqlRecord& row, bool inserting, bool canChangeOkr, const QString& heading) override;
    // The row to show at the next opening, and after OK the row with the dialog's values.
    void SetRow(const QSqlRecord& row, bool inserting);
    const QSqlRecord& Row() const { return row_; }

    bool CanChangeOkr = true;
    QString PresetFacultyId;
    // The institution structure window (institution, page 0 faculties / 1 groups, faculty).
    std::function<void(int schoolId, int page, const QString& facultyId)> OpenSchoolStructure;
    // The picker "Вибрати..." runs; the start-up one when not set.
    TfmSelectSpec* SpecPicker = nullptr;

    QLabel* lblZakladCaption = nullptr;
    QLabel *lblOkr, *lblCertificated, *lblTermin, *lblForma, *lblFaculty, *lblSpecCode, *lblSpecName, *lblQual, *lblGroup,
        *lblNote;
    QComboBox *cbOkr, *cbForma, *cbFaculty, *cbQual, *cbGroup;
    QLineEdit *edCertificated, *edTermin, *edSpecCode, *edSpecName, *edNote;
    QPushButton *btnAddFaculty, *btnSelectSpec, *btnAddGroup, *btnOk, *btnCancel;
    QStackedWidget* pcPages = nullptr;
    QWidget *tsSpec, *tsGroup;
    QGroupBox *gbSpec, *gbQual;

    // The texts the controls showed at opening (StoreValues), compared by CheckEditing.
    QStringList StoredValues;
    void CheckEditing();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadRow();
    void applyOkr();
    void facultyChanged();
    void fillFaculties();
    void reloadFaculties();
    void storeValues();
    void onOk();
    void selectSpec();
    QString okrCode() const;
    int schoolId() const;
    bool editing() const { return !row_.isEmpty(); }

    QSqlRecord row_;
    bool inserting_ = false;
    bool loading_ = false;
};

// The instance made at start-up.
extern TfmEditRequest* fmEditRequest;

// Creates the picker and the requisites dialog under their class names in the start-up's table of
// long-lived windows, and frees them at shut-down.
void RegisterRequestWindows();

// A typed date edit's text that has digits but names no day of the calendar ("31.02.2024"); the
// message that says so.
bool ImpossibleDateText(const QString& text);
extern const QString kImpossibleDateMessage;

} // namespace kv::requests
