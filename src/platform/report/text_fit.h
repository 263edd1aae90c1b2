#pragma once
// Measuring and breaking texts. Layout works in hundredths of a millimetre with fonts sized in
// those units and design metrics, so a page breaks its lines the same way on every device.

#include "platform/report/items.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kv::report {

inline constexpr double kUnitsPerMm = 100.0;
inline constexpr double kMinShrink = 0.5;   // Shrink lowers a font to half its size at most

struct FittedText {
    QFont font;                // sized in layout units
    QStringList lines;
    double lineHeight = 0;     // units
    double height = 0;         // units, lines × lineHeight
};

// The font sized in layout units, scaled by `scale`.
QFont unitFont(const QFont& font, double scale = 1.0);

// Breaks the text into lines of at most `width` units; paragraphs end at '\n'. `height` is the
// room the item has (units, 0 when it takes what it needs); only Shrink looks at it.
FittedText fitText(const QString& text, const QFont& font, TextFit fit, double width, double height);

// The same, keeping the sized fonts of a run: a report has few fonts, and sizing one with its
// metrics for every item of every row would cost more than the measuring itself.
class TextFitter {
public:
    struct SizedFont {
        QFont source;
        double scale = 0;
        QFont font;
        QFontMetricsF metrics;
        QHash<char16_t, double> advances;   // of single characters, filled as they are met

        // The width of a one-line text, or -1 when it holds what needs shaping as a whole.
        double lineWidth(const QString& text);
    };

    FittedText fit(const QString& text, const QFont& font, TextFit fit, double width, double height);

private:
    SizedFont& sized(const QFont& font, double scale);   // valid until the next call
    std::vector<std::unique_ptr<SizedFont>> cache_;
};

} // namespace kv::report
