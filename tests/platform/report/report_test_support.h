#pragma once
// Shared by the report tests: the application object, fonts pinned from their files, the sample
// report of three pages, a reader of PDF text and the comparison of page pictures with kept ones.

#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace kv::report::test {

// The family of DejaVu Sans loaded from its font file, so pictures of pages do not depend on the
// fonts the machine prefers.
QString pinnedFamily();
QFont pinnedFont(double pointSize, bool bold = false);
// Loads the font files of /usr/share/fonts/truetype/<dir> (a regular face first) for the run and
// gives the family of the first, so a report that names that family draws with exactly them.
QString pinFontFiles(const QString& dir, const QStringList& files);
// Liberation Sans, regular and bold, pinned from its files: the family as loaded.
QString pinLiberationSans();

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

// Antialiasing may differ by a shade here and there between font engines; a real change (a moved
// band, a lost line) changes far more pixels than the allowance.
struct ImageDifference {
    double changedShare = 0;   // of pixels differing by more than a fifth of the range
    double meanDelta = 0;      // mean of the per-pixel largest channel difference
};
ImageDifference compareImages(const QImage& a, const QImage& b);
// The page against tests/fixtures/report/`fileName`, a grey PNG: at most 0.3 % of pixels changed
// and a mean difference under 1.5. A missing reference is written from the page and the test is
// to be skipped (`written` is set).
::testing::AssertionResult matchesReference(const QImage& page, const QString& fileName, bool* written = nullptr);
// The same as an expectation: false when the reference was missing and has been written.
bool matchesKeptPicture(const QImage& page, const QString& fileName);

} // namespace kv::report::test
