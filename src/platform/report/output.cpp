#include "platform/report/output.h"

#include "platform/report/page_painter.h"
#include "platform/report/report_error.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace kv::report {

namespace {

QPageLayout paperLayout(const LaidOutReport& laidOut) {
    const QSizeF s = laidOut.pageSizeMm;
    const bool landscape = s.width() > s.height();
    const QPageSize size(landscape ? s.transposed() : s, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

void paintAll(const LaidOutReport& laidOut, QPagedPaintDevice& device, QPainter& painter, double dpi) {
    for (int i = 0; i < laidOut.pageCount(); ++i) {
        if (i > 0 && !device.newPage()) throw ReportError(QStringLiteral("Не вдалося почати нову сторінку"));
        paintPage(painter, laidOut, i, dpi);
    }
}

int printLaidOut(const LaidOutReport& laidOut, const QString& title, QPrinter& printer) {
    if (laidOut.pageCount() == 0) return 0;
    printer.setFullPage(true);
    printer.setPageLayout(paperLayout(laidOut));
    if (printer.docName().isEmpty()) printer.setDocName(title);
    QPainter painter;
    if (!painter.begin(&printer)) throw ReportError(QStringLiteral("Не вдалося почати друк"));
    paintAll(laidOut, printer, painter, printer.resolution());
    painter.end();
    return laidOut.pageCount();
}

} // namespace

int writePdf(Report& report, const QString& path) {
    const LaidOutReport laidOut = layoutReport(report);
    if (laidOut.pageCount() == 0) return 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Не вдалося створити файл %1: %2").arg(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(paperLayout(laidOut));
        writer.setResolution(600);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("kvelor"));
        QPainter painter;
        if (!painter.begin(&writer)) throw ReportError(QStringLiteral("Не вдалося записати PDF %1").arg(path));
        paintAll(laidOut, writer, painter, writer.resolution());
        painter.end();
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("Не вдалося записати файл %1: %2").arg(path, file.errorString()));
    return laidOut.pageCount();
}

int printReport(Report& report, QPrinter& printer) { return printLaidOut(layoutReport(report), report.title, printer); }

QImage renderPage(Report& report, int page, double dpi) { return renderPageImage(layoutReport(report), page, dpi); }

} // namespace kv::report
