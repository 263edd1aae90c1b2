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
    // Design metrics would load every glyph's outline on every measurement; at the large pixel
    // sizes of layout units unhinted advances are as exact.
    opt.setUseDesignMetrics(false);
    return opt;
}

void breakParagraph(const QString& para, TextFitter::SizedFont& sf, double width, QTextOption::WrapMode mode,
                    Broken& out) {
    static const QTextOption single = layoutOption(QTextOption::NoWrap);
    const QFont& font = sf.font;
    double whole = sf.lineWidth(para);
    if (whole < 0) whole = sf.metrics.horizontalAdvance(para, single);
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

Broken breakText(const QString& text, TextFitter::SizedFont& sf, double width, QTextOption::WrapMode mode) {
    Broken out;
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        breakParagraph(text, sf, width, mode, out);
        return out;
    }
    const QStringList paras = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (const QString& p : paras) breakParagraph(p, sf, width, mode, out);
    return out;
}

FittedText finish(const TextFitter::SizedFont& sf, QStringList lines) {
    FittedText ft;
    ft.font = sf.font;
    ft.lineHeight = sf.metrics.lineSpacing();
    ft.lines = std::move(lines);
    ft.height = ft.lineHeight * double(ft.lines.size());
    return ft;
}

// Characters that take their own advance whatever stands beside them: Latin, Greek, Cyrillic,
// general punctuation and the numero sign; not controls, combining marks or other scripts.
bool plainAdvance(char16_t c) {
    if (c < 0x20) return false;
    if (c < 0x0300) return true;
    return (c >= 0x0370 && c <= 0x052F) || (c >= 0x2010 && c <= 0x205E) || c == 0x2116;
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

TextFitter::SizedFont& TextFitter::sized(const QFont& font, double scale) {
    for (const auto& s : cache_)
        if (s->scale == scale && s->source == font) return *s;
    if (cache_.size() >= 32) cache_.erase(cache_.begin());
    const QFont f = unitFont(font, scale);
    cache_.push_back(std::make_unique<SizedFont>(SizedFont{font, scale, f, QFontMetricsF(f), {}}));
    return *cache_.back();
}

double TextFitter::SizedFont::lineWidth(const QString& text) {
    // Without kerning a line of Latin and Cyrillic letters is as wide as its characters; marks,
    // surrogates and right-to-left text go to the shaper.
    double width = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!plainAdvance(c)) return -1;
        auto it = advances.constFind(c);
        if (it == advances.cend()) it = advances.insert(c, metrics.horizontalAdvance(ch));
        width += *it;
    }
    return width;
}

FittedText fitText(const QString& text, const QFont& font, TextFit fit, double width, double height) {
    return TextFitter().fit(text, font, fit, width, height);
}

FittedText TextFitter::fit(const QString& text, const QFont& font, TextFit fit, double width, double height) {
    width = std::max(width, 1.0);
    if (fit == TextFit::Shrink) {
        const qsizetype paragraphs = text.count(QLatin1Char('\n')) + 1;
        for (int step = 0;; ++step) {
            const double scale = 1.0 - 0.05 * step;
            if (scale < kMinShrink - 1e-9) break;
            SizedFont& f = sized(font, scale);
            Broken b = breakText(text, f, width, QTextOption::WordWrap);
            if (b.widest > width + 0.5) continue;   // a word is wider than the item
            FittedText ft = finish(f, std::move(b.lines));
            if (height > 0 ? ft.height <= height + 0.5 : ft.lines.size() == paragraphs) return ft;
        }
        SizedFont& f = sized(font, kMinShrink);
        return finish(f, breakText(text, f, width, QTextOption::WrapAtWordBoundaryOrAnywhere).lines);
    }
    SizedFont& f = sized(font, 1.0);
    return finish(f, breakText(text, f, width, QTextOption::WrapAtWordBoundaryOrAnywhere).lines);
}

} // namespace kv::report
