#include "platform/report/text_fit.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace kv::report {

namespace {

constexpr double kPointMm = 25.4 / 72.0;

struct Broken {
    QStringList lines;
    double widest = 0;
};

QTextOption layoutOption(QTextOption::WrapMode mode) {
    QTextOption opt;
    opt.setWrapMode(mode);
    opt.setUseDesignMetrics(true);
    return opt;
}

void breakParagraph(const QString& para, const QFont& font, const QFontMetricsF& fm, double width,
                    QTextOption::WrapMode mode, Broken& out) {
    static const QTextOption single = layoutOption(QTextOption::NoWrap);
    const double whole = fm.horizontalAdvance(para, single);
    if (whole <= width) {
        out.lines << para;
        out.widest = std::max(out.widest, whole);
        return;
    }
    QTextLayout layout(para, font);
    layout.setTextOption(layoutOption(mode));
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        QString piece = para.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
        out.lines << piece;
        out.widest = std::max(out.widest, line.naturalTextWidth());
    }
    layout.endLayout();
}

Broken breakText(const QString& text, const QFont& font, double width, QTextOption::WrapMode mode) {
    const QFontMetricsF fm(font);
    Broken out;
    const QStringList paras = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (const QString& p : paras) breakParagraph(p, font, fm, width, mode, out);
    return out;
}

FittedText finish(const QFont& font, QStringList lines) {
    const QFontMetricsF fm(font);
    FittedText ft;
    ft.font = font;
    ft.lineHeight = fm.lineSpacing();
    ft.lines = std::move(lines);
    ft.height = ft.lineHeight * double(ft.lines.size());
    return ft;
}

} // namespace

QFont unitFont(const QFont& font, double scale) {
    QFont f(font);
    double pt = font.pointSizeF();
    if (pt <= 0) pt = font.pixelSize() > 0 ? font.pixelSize() * 0.75 : 10.0;
    f.setPixelSize(std::max(1, int(std::lround(pt * kPointMm * kUnitsPerMm * scale))));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);   // so a line measures as the sum of its characters, wherever it is drawn
    return f;
}

FittedText fitText(const QString& text, const QFont& font, TextFit fit, double width, double height) {
    width = std::max(width, 1.0);
    if (fit == TextFit::Shrink) {
        const qsizetype paragraphs = text.count(QLatin1Char('\n')) + 1;
        for (int step = 0;; ++step) {
            const double scale = 1.0 - 0.05 * step;
            if (scale < kMinShrink - 1e-9) break;
            const QFont f = unitFont(font, scale);
            Broken b = breakText(text, f, width, QTextOption::WordWrap);
            if (b.widest > width + 0.5) continue;   // a word is wider than the item
            FittedText ft = finish(f, std::move(b.lines));
            if (height > 0 ? ft.height <= height + 0.5 : ft.lines.size() == paragraphs) return ft;
        }
        const QFont f = unitFont(font, kMinShrink);
        return finish(f, breakText(text, f, width, QTextOption::WrapAtWordBoundaryOrAnywhere).lines);
    }
    const QFont f = unitFont(font);
    return finish(f, breakText(text, f, width, QTextOption::WrapAtWordBoundaryOrAnywhere).lines);
}

} // namespace kv::report
