#pragma once
// The paper order of one request: the confirmation that names the institution, how many
// documents of which kind it asks for, the study details, the numbered list of its persons and
// the signature block. One form serves every document type but the ID cards, the other the
// student and pupil ID cards (types 11 and 12); both take the pre-print dialog's values.

#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QDate>
#include <QSqlRecord>
#include <QString>

#include <optional>

namespace kv::reports {

class TfrmPreReport;

// "5 червня 2003 року": the day without a leading zero, the month in the genitive, the year.
QString UkrDateText(const QDate& date);

// The message of a fill that failed; the report keeps what was filled before it.
inline const QString kFillFailed = QStringLiteral("Перевірте, чи заповнені усі дані в заявці та її анкетах");

class TRequestPrintForm {
public:
    TRequestPrintForm(const TRequestPrintForm&) = delete;
    TRequestPrintForm& operator=(const TRequestPrintForm&) = delete;
    virtual ~TRequestPrintForm() = default;

    // Fills the title, the person rows, the header, the summary and the signature block for the
    // request's latest change block and the institution's latest version. A failure shows
    // kFillFailed and gives false; what was filled so far stays.
    bool Fill(const std::optional<QSqlRecord>& request, const std::optional<QSqlRecord>& school,
              const TfrmPreReport& dialog);

    kv::report::Report report;
    kv::report::RecordDataSource MemData;
    kv::report::TextItem* laTitle1 = nullptr;
    kv::report::TextItem* laTitle2 = nullptr;
    kv::report::MemoItem* memHeader = nullptr;
    kv::report::MemoItem* memSummary = nullptr;   // the diploma form only
    kv::report::MemoItem* MemFooter = nullptr;

protected:
    explicit TRequestPrintForm(bool cards);

private:
    void fill(const std::optional<QSqlRecord>& request, const std::optional<QSqlRecord>& school, const TfrmPreReport& dialog);
    QStringList headerLines(const QSqlRecord& request, const QSqlRecord& school, const TfrmPreReport& dialog, int n, int c) const;
    QStringList footerLines(const QSqlRecord& request, const QSqlRecord& school, const TfrmPreReport& dialog) const;

    bool cards_;
};

// Every document type but 11 and 12; Times New Roman's metric twin.
class TfmDiplRequestPrint : public TRequestPrintForm {
public:
    TfmDiplRequestPrint() : TRequestPrintForm(false) {}
};

// Student and pupil ID cards; Arial's metric twin.
class TfmCertRequestPrint : public TRequestPrintForm {
public:
    TfmCertRequestPrint() : TRequestPrintForm(true) {}
};

// The pre-print dialog preset with the institution's name and the request's date of delivery;
// on OK the order in the preview (Preview false builds it without showing it). Cancel prints
// nothing.
void PrintDiplRequest(const QString& requestId, bool preview);
void PrintCertRequest(const QString& requestId, bool preview);

} // namespace kv::reports
