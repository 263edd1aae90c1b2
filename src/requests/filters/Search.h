#pragma once
// The questionnaire search dialog "Пошук анкет": the name and the search options, which it edits
// live in the global Option and keeps only when "Ok" is pressed.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::requests::filters {

class TfrmSearch : public QDialog {
    Q_OBJECT
public:
    // `requestListHasRows`: the tree's request list is open with at least one row.
    explicit TfrmSearch(bool requestListHasRows, QWidget* parent = nullptr);

    QLineEdit *txtPib, *txtSchool;
    QLabel* labelSchool;
    QCheckBox *checkWholeWords, *checkCaseSensitive;
    QRadioButton *radioRequest, *radioSchool, *radioAll;
    QPushButton *buttonOk, *buttonCancel;

    void done(int result) override;

private:
    void placeClicked(int place);
    void updateOk();
};

} // namespace kv::requests::filters
