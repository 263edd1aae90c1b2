#include "platform/report/band.h"

#include "platform/report/report.h"

namespace kv::report {

Band::Band(BandKind kind, const Report& owner, int groupLevel) : kind_(kind), owner_(owner), groupLevel_(groupLevel) {}

TextItem& Band::addText(TextSource source, const QString& text, double left, double top, double width, double height) {
    auto item = std::make_unique<TextItem>();
    item->source = source;
    item->text = text;
    item->font = owner_.font;
    item->left = left;
    item->top = top;
    item->width = width;
    item->height = height;
    TextItem& ref = *item;
    items_.push_back(std::move(item));
    return ref;
}

TextItem& Band::addLabel(const QString& text, double left, double top, double width, double height) {
    return addText(TextSource::Static, text, left, top, width, height);
}

TextItem& Band::addField(const QString& field, double left, double top, double width, double height) {
    return addText(TextSource::Field, field, left, top, width, height);
}

TextItem& Band::addSum(const QString& field, SumScope scope, double left, double top, double width, double height) {
    TextItem& item = addText(TextSource::Sum, field, left, top, width, height);
    item.scope = scope;
    return item;
}

TextItem& Band::addSystem(SystemData data, const QString& prefix, double left, double top, double width, double height) {
    TextItem& item = addText(TextSource::System, prefix, left, top, width, height);
    item.system = data;
    return item;
}

MemoItem& Band::addMemo(double left, double top, double width, double height) {
    auto item = std::make_unique<MemoItem>();
    item->font = owner_.font;
    item->left = left;
    item->top = top;
    item->width = width;
    item->height = height;
    MemoItem& ref = *item;
    items_.push_back(std::move(item));
    return ref;
}

LineItem& Band::addLine(double x1, double y1, double x2, double y2, double penMm) {
    auto item = std::make_unique<LineItem>();
    item->left = x1;
    item->top = y1;
    item->width = x2 - x1;
    item->height = y2 - y1;
    item->penMm = penMm;
    LineItem& ref = *item;
    items_.push_back(std::move(item));
    return ref;
}

PictureItem& Band::addPicture(const QImage& image, double left, double top, double width, double height) {
    auto item = std::make_unique<PictureItem>();
    item->image = image;
    item->left = left;
    item->top = top;
    item->width = width;
    item->height = height;
    PictureItem& ref = *item;
    items_.push_back(std::move(item));
    return ref;
}

ReportItem* Band::item(const QString& name) const {
    for (const auto& i : items_)
        if (i->name == name) return i.get();
    return nullptr;
}

TextItem* Band::text(const QString& name) const { return dynamic_cast<TextItem*>(item(name)); }
MemoItem* Band::memo(const QString& name) const { return dynamic_cast<MemoItem*>(item(name)); }

} // namespace kv::report
