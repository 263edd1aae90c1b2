#pragma once
// Painting laid-out pages through QPainter, onto any paint device.

#include "platform/report/layout.h"

#include <QImage>
#include <QPainter>

namespace kv::report {

// Paints one page with its top left corner at the painter's origin; `dpi` is the device's
// resolution (dots per inch) at which millimetres become device units.
void paintPage(QPainter& painter, const LaidOutReport& report, int page, double dpi);

// The page on white paper at `dpi`. Throws ReportError for a page the report does not have.
QImage renderPageImage(const LaidOutReport& report, int page, double dpi);

} // namespace kv::report
