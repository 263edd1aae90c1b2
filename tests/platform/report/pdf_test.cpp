// The sample report written to PDF and read back with pdftotext.

#include "platform/report/layout.h"
#include "platform/report/output.h"
#include "platform/report/report_error.h"
#include "report_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kv::report::test {
namespace {

bool hasLine(const QString& text, const QString& pattern) {
    return text.contains(QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption));
}

TEST(ReportPdf, SampleOfThreePagesHoldsEveryRowGroupSumAndPageNumber) {
    const SampleData data = makeSampleData();
    auto report = makeSampleReport(*data.source);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sample.pdf"));
    ASSERT_EQ(writePdf(*report, pdf), 3);

    const QString all = pdfText(pdf);
    ASSERT_FALSE(all.isEmpty()) << "pdftotext gave nothing";
    // pdftotext joins letters set apart by blanks
    EXPECT_TRUE(QString(all).remove(QLatin1Char(' ')).contains(QStringLiteral("ПІДТВЕРДЖЕННЯ")));
    EXPECT_TRUE(all.contains(QStringLiteral("Список осіб")));
    for (int row = 0; row < data.source->rowCount(); ++row) {
        const QString pib = data.source->value(row, QStringLiteral("Pib")).toString();
        const QString birthday = data.source->value(row, QStringLiteral("Birthday")).toDate().toString(QStringLiteral("dd.MM.yyyy"));
        // record number, name, date and count stand on one line
        EXPECT_TRUE(hasLine(all, QStringLiteral("(^|\\n) ?%1 %2 %3 %4\\n")
                                     .arg(row + 1)
                                     .arg(QRegularExpression::escape(pib), birthday,
                                          data.source->value(row, QStringLiteral("Cnt")).toString())))
            << pib.toStdString();
    }
    for (size_t g = 0; g < data.faculties.size(); ++g) {
        EXPECT_TRUE(all.contains(QStringLiteral("Факультет: ") + data.faculties[g])) << g;
        EXPECT_TRUE(hasLine(all, QStringLiteral("Разом по факультету: %1\\n").arg(data.facultySums[g]))) << g;
    }
    EXPECT_TRUE(hasLine(all, QStringLiteral("Всього: %1\\n").arg(data.total)));
    for (int page = 1; page <= 3; ++page) {
        const QString text = pdfText(pdf, page);
        EXPECT_TRUE(hasLine(text, QStringLiteral("Сторінка %1\\n").arg(page))) << page;
        EXPECT_FALSE(hasLine(text, QStringLiteral("Сторінка %1\\n").arg(page % 3 + 1))) << page;
        // the column header repeats on every page
        EXPECT_TRUE(text.contains(QStringLiteral("Прізвище, ім'я, по батькові"))) << page;
    }
}

TEST(ReportPdf, PrinterOutputCarriesTheSameRows) {
    const SampleData data = makeSampleData(5);
    auto report = makeSampleReport(*data.source);
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    ASSERT_EQ(printReport(*report, printer), 1);
    const QString text = pdfText(printer.outputFileName());
    for (int row = 0; row < data.source->rowCount(); ++row)
        EXPECT_TRUE(text.contains(data.source->value(row, QStringLiteral("Pib")).toString())) << row;
    EXPECT_TRUE(text.contains(QStringLiteral("Сторінка 1")));
}

TEST(ReportPdf, FailureLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("kept.pdf"));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    const SampleData data = makeSampleData(2);
    auto report = makeSampleReport(*data.source);
    report->band(BandKind::Detail).addField(QStringLiteral("NoSuchField"), 0, 0, 10);
    EXPECT_THROW(writePdf(*report, pdf), ReportError);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old contents"));

    auto good = makeSampleReport(*data.source);
    EXPECT_THROW(writePdf(*good, dir.filePath(QStringLiteral("no/such/folder/x.pdf"))), ReportError);
}

TEST(ReportPdf, EmptyReportWithoutPrintIfEmptyWritesNothing) {
    RecordDataSource empty({QStringLiteral("Faculty"), QStringLiteral("Pib"), QStringLiteral("Birthday"), QStringLiteral("Cnt")});
    auto report = makeSampleReport(empty);
    report->printIfEmpty = false;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("none.pdf"));
    EXPECT_EQ(writePdf(*report, pdf), 0);
    EXPECT_FALSE(QFile::exists(pdf));

    report->printIfEmpty = true;
    ASSERT_EQ(writePdf(*report, pdf), 1);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(QString(text).remove(QLatin1Char(' ')).contains(QStringLiteral("ПІДТВЕРДЖЕННЯ")));
    EXPECT_TRUE(hasLine(text, QStringLiteral("Всього: 0\\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Факультет:")));
}

} // namespace
} // namespace kv::report::test
