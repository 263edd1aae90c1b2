#pragma once
// The period dialog before the general order and the blank-forms report: the education
// authority, its head and chief accountant, the responsible person with a phone, and the period.

#include <QDate>
#include <QDialog>
#include <QString>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::reports::stats {

// What the dialog gathered; the reports take it as their input.
struct PreStatisticValues {
    QString managment, major, boohg, resp, phone;
    QDate dateFrom, dateTo;
};

// The period of one school year around `today`: from 1 September before it to 1 September after
// (a day in September or later starts the new year).
std::pair<QDate, QDate> defaultPeriod(const QDate& today);

class TfrmPreStatistic : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPreStatistic(QWidget* parent = nullptr, const QDate& today = QDate::currentDate());

    PreStatisticValues values() const;

    QLabel *labelManagment, *labelMajor, *labelBoohg, *labelRespCaption, *labelResp, *labelPhone, *labelPeriod;
    QLineEdit *txtManagment, *txtMajor, *txtBoohg, *txtResp, *txtPhone;
    QDateEdit *dateFrom, *dateTo;
    QPushButton *buttonOk, *buttonCancel;

private:
    void updateOk();
};

// Tree node kinds the dialog knows: the institutions folder, an institution, a region, a district.
inline constexpr int kNodeInstitutions = 1, kNodeInstitution = 4, kNodeRegion = 5, kNodeDistrict = 8;

// Adapts the dialog to the kind of the selected tree node and shows it modally; the modal result.
int ShowPreStatistic(TfrmPreStatistic& form, int nodeKind);
// Only the adapting, for callers that show the dialog themselves.
void AdaptPreStatistic(TfrmPreStatistic& form, int nodeKind);

} // namespace kv::reports::stats
