#pragma once
// The request filter dialog "Фільтрування заявок": the operator's criteria become a TRequestFilter
// whose pieces a request list takes over. The dialog keeps no state between showings: the caller
// passes back the record it kept. The hierarchy tree also drives it without showing it (Open,
// SetFac, SetOkr, then GetRequestFilter).

#include "core/filters.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::requests { class TfmSelectSpec; }

namespace kv::requests::filters {

class DateBox;

class TfmSearchRequest : public QDialog {
    Q_OBJECT
public:
    explicit TfmSearchRequest(QWidget* parent = nullptr);

    int SchoolId = 0;
    const kv::core::TRequestFilter* CurrentFilter = nullptr;
    // Before "anketa" in the filter's tables ("p" for the package's tables); holds for one showing
    // and the filter built after it.
    QString TablePrefix;
    // The picker "Вибрати..." runs; the start-up one when not set.
    TfmSelectSpec* SpecPicker = nullptr;

    // The opening routine (the show handler runs it): lists, then the state of CurrentFilter.
    void Open();
    void SetFac(const QString& facultyId);
    void SetOkr(const QString& okrId);
    void SetSignStatus(int position);  // -1 none
    void SetSending(int position);     // -1 none
    // A new record with the dialog's state and its pieces; empties TablePrefix.
    std::unique_ptr<kv::core::TRequestFilter> GetRequestFilter();

    QComboBox *cbOkr, *cbFaculty, *cbGroup, *cbQual, *cbSignStatus, *cbSend;
    DateBox *deCertFrom, *deCertTo, *deTerminFrom, *deTerminTo;
    QLineEdit *edSpecCode, *edSpecName, *edPib;
    QLabel *lblSignStatus, *lblSend;
    QPushButton *btnCertEq, *btnTerminEq, *btnSelectSpec, *btnOk, *btnClear;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillOkr();
    void fillFaculties();
    void fillGroupsAndQuals(int facultyPos);
    void restore(const kv::core::TRequestFilter* f);
    void clearAll();
    void setSpecCode(const QString& code);
    void selectSpec();
    void updateButtons();
    kv::core::TRequestFilter state() const;

    QStringList okrIds_;
    QStringList facultyIds_;
    bool restoring_ = false;
};

extern TfmSearchRequest* fmSearchRequest;

} // namespace kv::requests::filters
