#pragma once
// Shared by the report tests: the application object, fonts pinned to DejaVu Sans, the sample
// report of three pages and a reader of PDF text.

#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace kv::report::test {

// The family of DejaVu Sans loaded from its font file, so pictures of pages do not depend on the
// fonts the machine prefers.
QString pinnedFamily();
QFont pinnedFont(double pointSize, bool bold = false);
// Loads the regular and bold files of Liberation Sans, so the reports that name that family get
// it from its files; the family name as loaded.
QString pinLiberationSans();

// How far two pictures of the same size differ. Antialiasing may differ by a shade here and there
// between font engines; a real change (a moved band, a lost line) changes far more pixels.
struct Difference {
    double changedShare = 0;   // of pixels differing by more than a fifth of the range
    double meanDelta = 0;      // mean of the per-pixel largest channel difference
};
Difference compare(const QImage& a, const QImage& b);
inline constexpr double kMaxChangedShare = 0.003, kMaxMeanDelta = 1.5;

// Compares `page` with the grey PNG `name` under tests/fixtures/report; writes the reference and
// returns false when it is missing (the caller skips), else records a failure when it differs.
bool matchesKeptPicture(const QImage& page, const QString& name);

// Three faculties of persons: fields Faculty, Pib, Birthday, Cnt.
struct SampleData {
    std::unique_ptr<RecordDataSource> source;
    std::vector<QString> faculties;
    std::vector<int> facultySums;
    int total = 0;
};
SampleData makeSampleData(int perFaculty = 30);

// Title, column header, a group per faculty with its sum, detail rows with the record number,
// the report's sum and "Сторінка N" in the page footer.
std::unique_ptr<Report> makeSampleReport(const ReportDataSource& source);

// pdftotext of the whole file (page 0) or of one page (from 1), its lines joined by '\n' and
// runs of blanks squeezed to one.
QString pdfText(const QString& pdfPath, int page = 0);

} // namespace kv::report::test
