#pragma once
// The three ways a report leaves the program besides the preview: a PDF file, a printer, and a
// picture of one page. Each lays the report out anew.

#include "platform/report/layout.h"
#include "platform/report/report.h"

#include <QImage>
#include <QString>

class QPrinter;

namespace kv::report {

// Writes the report to a PDF file and returns its page count. A report without pages writes
// nothing. On failure throws ReportError and leaves any file at `path` as it was.
int writePdf(Report& report, const QString& path);

// Prints the report on the printer set up by the caller (its page and orientation are set to
// the report's); returns the page count.
int printReport(Report& report, QPrinter& printer);

// One page as a picture at `dpi`.
QImage renderPage(Report& report, int page, double dpi);

} // namespace kv::report
