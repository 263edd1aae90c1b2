#pragma once
// The questionnaire filter dialog "Фільтрування анкет": criteria on the questionnaire columns
// become a TAnketaFilter, built when "Добре" is pressed. The caller keeps the record and passes it
// back at the next opening.

#include "core/filters.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::requests::filters {

class DateBox;

class TfmSearchAnketa : public QDialog {
    Q_OBJECT
public:
    explicit TfmSearchAnketa(QWidget* parent = nullptr);

    int AnketaOkr = 0;  // the document type of the questionnaires filtered
    const kv::core::TAnketaFilter* CurrentFilter = nullptr;

    // The opening routine (the show handler runs it).
    void Open();
    // A new record with the state and the pieces "Добре" built.
    std::unique_ptr<kv::core::TAnketaFilter> GetAnketaFilter() const;

    QLineEdit *edPib, *edSeria, *edNumber;
    QComboBox *cbSex, *cbPersDoc, *cbDpClass;
    QLabel* lblDpClass;
    DateBox *deBirthFrom, *deBirthTo, *deStudyBeginFrom, *deStudyBeginTo, *deStudyEndFrom, *deStudyEndTo;
    QCheckBox* chkContract;
    QPushButton *btnBirthEq, *btnStudyBeginEq, *btnStudyEndEq, *btnOk, *btnClear;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void clearAll();
    void updateButtons();
    void onOk();
    kv::core::TAnketaFilter state() const;

    kv::core::TAnketaFilter built_;
    bool restoring_ = false;
};

extern TfmSearchAnketa* fmSearchAnketa;

} // namespace kv::requests::filters
