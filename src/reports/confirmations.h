#pragma once
// The ID-card order confirmations of one institution in one outgoing package: its student
// (type 11) or pupil (type 12) ID-card requests with their dates and counts, the total asked
// for, the package file that carries the electronic order and the signatures.

#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QString>

#include <memory>

namespace kv::reports {

class TConfirmationForm {
public:
    TConfirmationForm(const TConfirmationForm&) = delete;
    TConfirmationForm& operator=(const TConfirmationForm&) = delete;
    virtual ~TConfirmationForm() = default;

    // Runs the detail and total queries and sets the texts (KvError when a query fails).
    // `respon` and `phone` are printed as typed, also when empty.
    void Setup(int schoolId, int packOut, const QString& respon, const QString& phone, double topMarginMm);

    kv::report::Report report;
    kv::report::RecordDataSource rows;   // the answer of qrReportDetail
    kv::report::MemoItem* qrmTitle = nullptr;
    kv::report::MemoItem* qrmFileInfo = nullptr;
    kv::report::MemoItem* qrmDirectory = nullptr;
    kv::report::MemoItem* qrmDirectoryPF = nullptr;
    kv::report::TextItem* qrmDirectoryDescPF = nullptr;
    kv::report::MemoItem* qrmRespon = nullptr;
    kv::report::TextItem* qrlPrivileg = nullptr;
    kv::report::TextItem* qrlPrivilegCount = nullptr;
    kv::report::TextItem* qrlFacultyCount = nullptr;   // the student form only

protected:
    explicit TConfirmationForm(bool students);

private:
    int privileged(const QString& requestId) const;
    int facultyCount(const QVariant& facultyId) const;
    void resetRun();

    bool students_;
    int schoolId_ = 0, packOut_ = 0;
    int privilegTotal_ = 0;
    QString lastFaculty_ = QStringLiteral("Empty");
};

// Student ID cards (type 11), grouped by faculty and group.
class TqrfConfmStud : public TConfirmationForm {
public:
    TqrfConfmStud() : TConfirmationForm(true) {}
    kv::report::Report& qrpConfmStud = report;
};

// Pupil ID cards (type 12), one row per request.
class TqrfConfmUchn : public TConfirmationForm {
public:
    TqrfConfmUchn() : TConfirmationForm(false) {}
    kv::report::Report& qrpConfmUchn = report;
};

// The pre-print dialog for the responsible person, the phone and the top margin, then the
// confirmation in the preview. Cancel prints nothing; a failing query shows its error.
void ShowStudentCardsConfirmation(int schoolId, int packOut);
void ShowPupilCardsConfirmation(int schoolId, int packOut);

} // namespace kv::reports
