#pragma once
// Laying a report out into pages. Every call starts from the first row with fresh sums and runs
// the band and item events again, so every rendering (preview, print, PDF) sees the same run.
// Coordinates of a laid-out page are hundredths of a millimetre from the paper's top left corner.

#include "platform/report/items.h"
#include "platform/report/report.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <variant>
#include <vector>

namespace kv::report {

struct PlacedText {
    QRectF rect;               // the item with its frame
    QRectF textRect;           // inside the frame's padding
    int font = -1;             // in LaidOutReport::fonts
    QStringList lines;
    double lineHeight = 0;
    Qt::Alignment alignment;
    Frame frame;
};

struct PlacedLine {
    QPointF from, to;
    double pen = 0;            // units
};

struct PlacedPicture {
    QRectF rect;
    QImage image;
    bool keepAspect = true;
};

using PlacedItem = std::variant<PlacedText, PlacedLine, PlacedPicture>;

struct LaidOutPage {
    std::vector<PlacedItem> items;   // in painting order
};

struct LaidOutReport {
    QSizeF pageSizeMm;
    std::vector<LaidOutPage> pages;  // empty when there are no rows and printIfEmpty is off
    std::vector<QFont> fonts;        // sized in layout units; few, so texts name them by index

    int pageCount() const { return int(pages.size()); }
    // The printed lines of a page, top to bottom (a help for checks and searches).
    QStringList pageText(int page) const;
};

// Throws ReportError when the report cannot be laid out (an unknown field, a band taller than a
// page, a text item without width, a non-numeric value under SUM).
LaidOutReport layoutReport(Report& report);

} // namespace kv::report
