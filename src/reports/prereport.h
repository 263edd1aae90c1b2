#pragma once
// The pre-print dialog of the request printouts and the ID-card confirmations: the responsible
// person, the phone, the top margin in lines, the institution's name for printing and the date
// of delivery. It has no behaviour of its own: the caller fills it and the report reads it.
//
// Also the one place the printouts hand a finished report to: the modal preview, or whatever a
// test puts there instead.

#include <QDate>
#include <QDialog>

#include <functional>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kv::report { class Report; }

namespace kv::reports {

class TfrmPreReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPreReport(QWidget* parent = nullptr);

    // The top margin in millimetres: five per line.
    double topMarginMm() const;

    QLineEdit* txtRespon;
    QLineEdit* txtPhone;
    QSpinBox* spinTopMargin;
    QLineEdit* txtSchool;
    QDateEdit* dateRet;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;
};

// Shows a filled report in the modal preview (true when it had pages to show).
using ReportPreview = std::function<bool(kv::report::Report&)>;
bool PreviewReport(kv::report::Report& report);
// Replaces the preview (tests); an empty function restores the real one.
void SetReportPreview(ReportPreview preview);

} // namespace kv::reports
