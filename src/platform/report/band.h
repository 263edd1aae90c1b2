#pragma once
// A band: a strip of the page with its items. Bands never split across pages: one that does not
// fit the rest of a page moves to the next.

#include "platform/report/items.h"

#include <memory>
#include <vector>

namespace kv::report {

class Report;

enum class BandKind { Title, PageHeader, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

class Band {
public:
    Band(BandKind kind, const Report& owner, int groupLevel = -1);
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    BandKind kind() const { return kind_; }
    int groupLevel() const { return groupLevel_; }   // -1 outside groups

    // Items are placed by position and width in millimetres; a height of 0 means as tall as the
    // text needs. Texts take the report's font at the time they are added.
    TextItem& addLabel(const QString& text, double left, double top, double width, double height = 0);
    TextItem& addField(const QString& field, double left, double top, double width, double height = 0);
    TextItem& addSum(const QString& field, SumScope scope, double left, double top, double width, double height = 0);
    TextItem& addSystem(SystemData data, const QString& prefix, double left, double top, double width,
                        double height = 0);
    MemoItem& addMemo(double left, double top, double width, double height = 0);
    LineItem& addLine(double x1, double y1, double x2, double y2, double penMm = 0.2);
    PictureItem& addPicture(const QImage& image, double left, double top, double width, double height);

    ReportItem* item(const QString& name) const;
    TextItem* text(const QString& name) const;   // also finds memos
    MemoItem* memo(const QString& name) const;
    const std::vector<std::unique_ptr<ReportItem>>& items() const { return items_; }

    double height = 0;            // mm; the band grows when its items need more
    bool startNewPage = false;    // begin a new page before the band unless the page is still empty
    BandEvent beforePrint;

private:
    TextItem& addText(TextSource source, const QString& text, double left, double top, double width, double height);

    BandKind kind_;
    const Report& owner_;
    int groupLevel_;
    std::vector<std::unique_ptr<ReportItem>> items_;
};

} // namespace kv::report
