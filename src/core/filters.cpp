#include "core/filters.h"

#include "core/util.h"

namespace kv::core {

namespace {
void cut(QString& s, int width) {
    if (s.size() > width) s.truncate(width);
}
} // namespace

void TRequestFilter::CutToWidths() {
    cut(Group, 100);
    cut(SpecCode, 200);
    cut(Qual, 200);
    cut(Pib, 80);
    cut(Description, kFilterPieceWidth);
}

void TAnketaFilter::CutToWidths() {
    cut(Pib, 80);
    cut(Seria, 20);
    cut(Number, 20);
    cut(Description, kFilterPieceWidth);
}

void TSchoolFilter::CutToWidths() {
    cut(FullName, 200);
    cut(ShortName, 200);
    cut(PIB, 80);
    cut(Description, kFilterPieceWidth);
}

kv::db::Params SchoolFilterParams(const TSchoolFilter& f) {
    kv::db::Params p;
    if (!f.FullName.isEmpty()) p.append({QStringLiteral("NnameMask"), MakeLikeMask(f.FullName)});
    if (!f.ShortName.isEmpty()) p.append({QStringLiteral("LocalNameMask"), MakeLikeMask(f.ShortName)});
    if (!f.PIB.isEmpty()) p.append({QStringLiteral("DirPibMask"), MakeLikeMask(f.PIB)});
    return p;
}

} // namespace kv::core
