#pragma once
// The windows of the version-history repair: the district list with the search (TfrmFix) and the
// suspicious questionnaires of one district with their history (TfrmFixReport).

#include "requests/texts/fixreport.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kv::requests::texts {

class TfrmFixReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFixReport(QWidget* parent = nullptr);
    // Opens the institution, questionnaire and history lists of the district.
    void OpenDistrict(const FixDistrict& district);

    QLabel* labelSchool = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    QTableWidget* gridReport = nullptr;
    QLabel* labelAnketaCount = nullptr;
    QTableWidget* gridHistory = nullptr;
    QPushButton* Button2 = nullptr;  // "Зробити актуальною"
    QPushButton* BitBtn1 = nullptr;  // "Друк"
    QPushButton* Button1 = nullptr;  // "Вихід"

    void Button2Click();

private:
    void showSchools();
    void showAnketas();
    void showHistory();
    QList<QSqlRecord> schools_, anketas_, history_;
};

class TfrmFix : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFix(QWidget* parent = nullptr);
    ~TfrmFix() override;

    QTableWidget* gridSchool = nullptr;
    QPushButton* Button1 = nullptr;  // "Перелік підозрілих анкет"
    QPushButton* Button2 = nullptr;  // "Вихід"
    TfrmFixReport* frmFixReport = nullptr;

    void Button1Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QList<FixDistrict> districts_;
};

void ShowFixForm(QWidget* parent);

} // namespace kv::requests::texts
