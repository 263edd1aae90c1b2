#pragma once
// Measuring and breaking texts. Layout works in hundredths of a millimetre with fonts sized in
// those units and design metrics, so a page breaks its lines the same way on every device.

#include "platform/report/items.h"

#include <QFont>
#include <QString>
#include <QStringList>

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

} // namespace kv::report
