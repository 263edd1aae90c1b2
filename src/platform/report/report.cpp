#include "platform/report/report.h"

#include "platform/report/report_error.h"

namespace kv::report {

ReportGroup::ReportGroup(const Report& owner, QString field, int level)
    : owner_(owner), field_(std::move(field)), level_(level) {}

Band& ReportGroup::header() {
    if (!header_) header_ = std::make_unique<Band>(BandKind::GroupHeader, owner_, level_);
    return *header_;
}

Band& ReportGroup::footer() {
    if (!footer_) footer_ = std::make_unique<Band>(BandKind::GroupFooter, owner_, level_);
    return *footer_;
}

QFont defaultReportFont(double pointSize) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    return f;
}

Report::Report() : font(defaultReportFont()) {}

Band& Report::band(BandKind kind) {
    if (kind == BandKind::GroupHeader || kind == BandKind::GroupFooter)
        throw ReportError(QStringLiteral("Смуги груп створює addGroup"));
    auto& slot = bands_[size_t(kind)];
    if (!slot) slot = std::make_unique<Band>(kind, *this);
    return *slot;
}

Band* Report::findBand(BandKind kind) const { return bands_[size_t(kind)].get(); }

ReportGroup& Report::addGroup(const QString& field) {
    groups_.push_back(std::make_unique<ReportGroup>(*this, field, int(groups_.size())));
    return *groups_.back();
}

QSizeF Report::pageSizeMm() const {
    const QSizeF s = pageSize.size(QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? s.transposed() : s;
}

double Report::bandWidthMm() const { return pageSizeMm().width() - leftMargin - rightMargin; }

} // namespace kv::report
