#pragma once
// The speciality picker: one speciality of the classifier (directions Osv_Dir, branches Spec_Dir,
// specialities Speciality), narrowed by direction, branch and a word filter, found by its first
// letters; the result is its six-character code.

#include <QDialog>
#include <QSqlRecord>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kv::requests {

class TfmSelectSpec : public QDialog {
    Q_OBJECT
public:
    // Reads the directions; KvError when the classifier is missing.
    explicit TfmSelectSpec(QWidget* parent = nullptr);

    QString StartName;  // in: the list moves to the first speciality whose name begins with it
    QString SpecCode;   // out: OSV_DIR_ID + FK_SP_D + SP_ID of the chosen speciality
    QString NameFilter; // the word filter's LIKE pattern (bound as a parameter); empty for none
    // The NAME of the list's current row (the imports read it after OK); empty when none.
    QString CurrentName() const;
    int SpecialityCount() const { return int(rows_.size()); }

    QComboBox* cbDirection = nullptr;
    QComboBox* cbBranch = nullptr;
    QLineEdit* edFilter = nullptr;
    QPushButton* btnFilter = nullptr;
    QPushButton* btnDropFilter = nullptr;
    QLineEdit* edSearch = nullptr;
    QListWidget* lbSpec = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillBranches();
    void rebuild();
    void setFilter();
    void dropFilter();
    void moveToBeginning(const QString& text);
    void onOk();

    QStringList directionIds_;
    QStringList branchIds_;
    QList<QSqlRecord> rows_;
};

// The instance made at start-up.
extern TfmSelectSpec* fmSelectSpec;

} // namespace kv::requests
