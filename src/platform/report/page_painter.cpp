#include "platform/report/page_painter.h"

#include "platform/report/report_error.h"
#include "platform/report/text_fit.h"

#include <QPen>
#include <QTextOption>
#include <cmath>

namespace kv::report {

namespace {

void paintFrame(QPainter& p, const PlacedText& t) {
    QPen pen(Qt::black, t.frame.widthMm * kUnitsPerMm);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QRectF r = t.rect;
    if (t.frame.top) p.drawLine(r.topLeft(), r.topRight());
    if (t.frame.bottom) p.drawLine(r.bottomLeft(), r.bottomRight());
    if (t.frame.left) p.drawLine(r.topLeft(), r.bottomLeft());
    if (t.frame.right) p.drawLine(r.topRight(), r.bottomRight());
}

void paintText(QPainter& p, const PlacedText& t, const std::vector<QFont>& fonts) {
    if (t.frame.any()) paintFrame(p, t);
    if (t.lines.isEmpty()) return;
    p.setPen(Qt::black);
    if (t.font < 0 || size_t(t.font) >= fonts.size()) return;
    p.setFont(fonts[size_t(t.font)]);
    const double block = t.lineHeight * double(t.lines.size());
    double y = t.textRect.top();
    if (t.alignment & Qt::AlignBottom) y = t.textRect.bottom() - block;
    else if (t.alignment & Qt::AlignVCenter) y = t.textRect.top() + (t.textRect.height() - block) / 2;
    QTextOption opt(t.alignment & Qt::AlignHorizontal_Mask);
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setUseDesignMetrics(true);
    for (const QString& line : t.lines) {
        if (!line.isEmpty()) p.drawText(QRectF(t.textRect.left(), y, t.textRect.width(), t.lineHeight), line, opt);
        y += t.lineHeight;
    }
}

void paintPicture(QPainter& p, const PlacedPicture& pic) {
    if (pic.image.isNull() || pic.rect.isEmpty()) return;
    QRectF target = pic.rect;
    if (pic.keepAspect) {
        const QSizeF s = QSizeF(pic.image.size()).scaled(pic.rect.size(), Qt::KeepAspectRatio);
        target = QRectF(pic.rect.left() + (pic.rect.width() - s.width()) / 2,
                        pic.rect.top() + (pic.rect.height() - s.height()) / 2, s.width(), s.height());
    }
    p.drawImage(target, pic.image);
}

} // namespace

void paintPage(QPainter& painter, const LaidOutReport& report, int pageIndex, double dpi) {
    if (pageIndex < 0 || pageIndex >= report.pageCount()) return;
    const LaidOutPage& page = report.pages[size_t(pageIndex)];
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double scale = dpi / 25.4 / kUnitsPerMm;
    painter.scale(scale, scale);
    for (const auto& item : page.items) {
        if (const auto* t = std::get_if<PlacedText>(&item)) {
            paintText(painter, *t, report.fonts);
        } else if (const auto* l = std::get_if<PlacedLine>(&item)) {
            QPen pen(Qt::black, l->pen);
            pen.setCapStyle(Qt::SquareCap);
            painter.setPen(pen);
            painter.drawLine(l->from, l->to);
        } else if (const auto* pic = std::get_if<PlacedPicture>(&item)) {
            paintPicture(painter, *pic);
        }
    }
    painter.restore();
}

QImage renderPageImage(const LaidOutReport& report, int page, double dpi) {
    if (page < 0 || page >= report.pageCount())
        throw ReportError(QStringLiteral("Сторінки %1 у звіті немає").arg(page + 1));
    if (!(dpi > 0) || dpi > 1200) throw ReportError(QStringLiteral("Недопустима роздільність %1").arg(dpi));
    const QSize size(int(std::lround(report.pageSizeMm.width() / 25.4 * dpi)),
                     int(std::lround(report.pageSizeMm.height() / 25.4 * dpi)));
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, report, page, dpi);
    p.end();
    return img;
}

} // namespace kv::report
