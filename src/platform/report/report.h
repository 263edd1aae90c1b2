#pragma once
// A banded report: a page with margins in millimetres and its bands. On the first page the page
// header comes first, then the title and the column header; every further page repeats the page
// header and the column header. Detail bands repeat over the rows of the data source, framed by
// the headers and footers of the groups, and the summary follows the last row.

#include "platform/report/band.h"
#include "platform/report/data_source.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kv::report {

class Report;

// Breaks when the value of its field changes from one row to the next.
class ReportGroup {
public:
    ReportGroup(const Report& owner, QString field, int level);

    const QString& field() const { return field_; }
    int level() const { return level_; }
    Band& header();
    Band& footer();
    Band* findHeader() const { return header_.get(); }
    Band* findFooter() const { return footer_.get(); }

private:
    const Report& owner_;
    QString field_;
    int level_;
    std::unique_ptr<Band> header_, footer_;
};

class Report {
public:
    Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    QString title;
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;   // mm
    QFont font;                       // taken by texts when they are added
    bool printIfEmpty = true;         // without rows, still print title, headers and summary
    bool pageHeaderOnFirstPage = true;
    bool pageFooterOnLastPage = true;
    // Runs before every rendering, ahead of the rows being read, so a report can rebuild them.
    std::function<void(Report&)> beforePrint;

    // Not owned; must outlive every rendering. Null means no rows.
    void setDataSource(const ReportDataSource* source) { source_ = source; }
    const ReportDataSource* dataSource() const { return source_; }

    // Title, PageHeader, ColumnHeader, Detail, Summary or PageFooter; made on first use.
    Band& band(BandKind kind);
    Band* findBand(BandKind kind) const;

    // Groups nest in the order they are added: the first is the outermost.
    ReportGroup& addGroup(const QString& field);
    const std::vector<std::unique_ptr<ReportGroup>>& groups() const { return groups_; }

    QSizeF pageSizeMm() const;        // as oriented
    double bandWidthMm() const;       // between the left and the right margin

private:
    const ReportDataSource* source_ = nullptr;
    std::array<std::unique_ptr<Band>, 8> bands_;
    std::vector<std::unique_ptr<ReportGroup>> groups_;
};

// The font the printouts use unless they name another: DejaVu Sans, which holds Cyrillic; the
// font system puts its sans-serif in place of it where it is missing.
QFont defaultReportFont(double pointSize = 10);

} // namespace kv::report
