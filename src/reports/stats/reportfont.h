#pragma once
// The face of the statistics and list reports: Liberation Sans, metric twin of the Arial the
// forms were drawn in.

#include <QFont>

namespace kv::reports::stats {

inline QFont arialFont(double pointSize, bool bold = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

} // namespace kv::reports::stats
