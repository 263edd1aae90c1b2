#pragma once
// The printed list of suspicious questionnaires: by district, then institution, one line each.

#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <memory>

namespace kv::requests::texts {

// The rows of the list (FixReport joined with requests, document types, institutions and
// districts), equal lines once, with the texts the lines print.
std::unique_ptr<kv::report::RecordDataSource> FixedReportRows();

// The banded report form over `rows` (which must outlive it).
class TfrmFixedReport {
public:
    explicit TfrmFixedReport(const kv::report::ReportDataSource* rows);
    kv::report::Report report;
};

// Hourglass, rows, preview.
void PrintFixedReport(QWidget* parent);

} // namespace kv::requests::texts
