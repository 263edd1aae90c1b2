#include "platform/report/layout.h"

#include "platform/report/report_error.h"
#include "platform/report/text_fit.h"
#include "platform/text/qt_text.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace kv::report {

namespace {

constexpr double kFramePadX = 100;  // units: a millimetre between a frame and its text
constexpr double kFramePadY = 20;
constexpr double kSlack = 0.5;      // units a band may overrun the body by rounding

QString numberText(double v) {
    if (std::abs(v) < 1e15 && v == std::floor(v)) return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

QString valueText(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::QDate: return kv::text::dateText(v.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? kv::text::dateText(dt.date()) : kv::text::dateTimeText(dt);
    }
    case QMetaType::Double:
    case QMetaType::Float: return numberText(v.toDouble());
    default: return v.toString();
    }
}

QString itemLabel(const TextItem& item) {
    return item.name.isEmpty() ? QStringLiteral("\"%1\"").arg(item.text.left(40)) : item.name;
}

struct Sum {
    int field = -1;
    int resetLevel = -1;   // a group at this level or above starting anew clears it; -1 never
    double total = 0;
};

struct Measured {
    std::vector<PlacedItem> items;   // band-relative
    double height = 0;
    std::vector<std::pair<size_t, const TextItem*>> pageNumbers;
};

class LayoutRun {
public:
    explicit LayoutRun(Report& r) : report_(r), src_(r.dataSource()) {}
    LaidOutReport run();

private:
    void collect(Band* band);
    void startPage();
    void closePage(bool last);
    void placeFixed(Band* band);
    void placeBody(Band* band);
    std::optional<Measured> measure(Band& band, bool runEvents);
    void putOnPage(Measured& m, double y);
    QString resolve(const TextItem& item) const;
    void refreshPageNumbers(Measured& m);
    void accumulate(int row);
    int fontIndex(const QFont& font);
    void resetSums(int level);

    Report& report_;
    const ReportDataSource* src_;
    LaidOutReport out_;
    PrintContext ctx_;
    int printedRecord_ = 0, printedRow_ = -1;   // of the last body band that printed
    double y_ = 0, bodyBottom_ = 0, left_ = 0, pageHeight_ = 0;
    bool pageHasContent_ = false;
    std::unordered_map<const TextItem*, int> fields_;
    std::unordered_map<const TextItem*, Sum> sums_;
    QString today_;
    TextFitter fitter_;
};

void LayoutRun::collect(Band* band) {
    if (!band) return;
    const int groups = int(report_.groups().size());
    for (const auto& it : band->items()) {
        const auto* t = dynamic_cast<const TextItem*>(it.get());
        if (!t) continue;
        if (t->width <= 0) throw ReportError(QStringLiteral("Текст %1 не має ширини").arg(itemLabel(*t)));
        if (t->source != TextSource::Field && t->source != TextSource::Sum) continue;
        if (!src_) throw ReportError(QStringLiteral("Звіт не має джерела даних для поля \"%1\"").arg(t->text));
        const int f = src_->fieldIndex(t->text);
        if (f < 0) throw ReportError(QStringLiteral("Поле \"%1\" не знайдено").arg(t->text));
        if (t->source == TextSource::Field) {
            fields_[t] = f;
            continue;
        }
        Sum s;
        s.field = f;
        if (t->scope == SumScope::Group) {
            if (band->groupLevel() >= 0) s.resetLevel = band->groupLevel();
            else if (band->kind() == BandKind::Detail) s.resetLevel = groups - 1;
        }
        sums_[t] = s;
    }
}

QString LayoutRun::resolve(const TextItem& item) const {
    switch (item.source) {
    case TextSource::Static: return item.staticText();
    case TextSource::Field:
        return ctx_.row < 0 ? QString() : valueText(src_->value(ctx_.row, fields_.at(&item)));
    case TextSource::Sum: return numberText(sums_.at(&item).total);
    case TextSource::System:
        switch (item.system) {
        case SystemData::PageNumber: return item.text + QString::number(ctx_.pageNumber);
        case SystemData::Date: return item.text + today_;
        case SystemData::Title: return item.text + report_.title;
        case SystemData::RecordNumber: return item.text + QString::number(ctx_.recordNumber);
        case SystemData::RecordCount: return item.text + QString::number(ctx_.recordCount);
        }
    }
    return {};
}

std::optional<Measured> LayoutRun::measure(Band& band, bool runEvents) {
    if (runEvents && band.beforePrint) {
        BandPrint bp{band, ctx_};
        band.beforePrint(bp);
        if (!bp.print) return std::nullopt;
    }
    Measured m;
    double height = std::max(0.0, band.height * kUnitsPerMm);
    std::vector<size_t> growing;
    for (const auto& it : band.items()) {
        if (!it->visible) continue;
        const double x = left_ + it->left * kUnitsPerMm, top = it->top * kUnitsPerMm;
        const double w = it->width * kUnitsPerMm, h = it->height * kUnitsPerMm;
        switch (it->kind()) {
        case ReportItem::Kind::Text: {
            auto& t = static_cast<TextItem&>(*it);
            QString text = resolve(t);
            if (runEvents && t.beforePrint) {
                ItemPrint ip{t, ctx_, text};
                t.beforePrint(ip);
                if (!ip.print) break;
                text = ip.text;
            }
            const double padX = t.frame.any() ? kFramePadX : 0, padY = t.frame.any() ? kFramePadY : 0;
            const FittedText ft = fitter_.fit(text, t.font, t.fit, w - 2 * padX, h > 0 ? h - 2 * padY : 0);
            PlacedText pt;
            pt.rect = QRectF(x, top, w, std::max(h, ft.height + 2 * padY));
            pt.textRect = pt.rect.adjusted(padX, padY, -padX, -padY);
            pt.font = fontIndex(ft.font);
            pt.lines = ft.lines;
            pt.lineHeight = ft.lineHeight;
            pt.alignment = t.alignment;
            pt.frame = t.frame;
            height = std::max(height, pt.rect.bottom());
            if (t.growWithBand) growing.push_back(m.items.size());
            if (t.source == TextSource::System && t.system == SystemData::PageNumber)
                m.pageNumbers.emplace_back(m.items.size(), &t);
            m.items.emplace_back(std::move(pt));
            break;
        }
        case ReportItem::Kind::Line: {
            const auto& l = static_cast<const LineItem&>(*it);
            m.items.emplace_back(PlacedLine{QPointF(x, top), QPointF(x + w, top + h), l.penMm * kUnitsPerMm});
            height = std::max(height, std::max(top, top + h));
            break;
        }
        case ReportItem::Kind::Picture: {
            const auto& p = static_cast<const PictureItem&>(*it);
            m.items.emplace_back(PlacedPicture{QRectF(x, top, w, h), p.image, p.keepAspect});
            height = std::max(height, top + h);
            break;
        }
        }
    }
    for (size_t i : growing) {
        auto& pt = std::get<PlacedText>(m.items[i]);
        const double padX = pt.frame.any() ? kFramePadX : 0, padY = pt.frame.any() ? kFramePadY : 0;
        pt.rect.setBottom(height);
        pt.textRect = pt.rect.adjusted(padX, padY, -padX, -padY);
    }
    m.height = height;
    return m;
}

void LayoutRun::refreshPageNumbers(Measured& m) {
    for (auto& [index, item] : m.pageNumbers) {
        auto& pt = std::get<PlacedText>(m.items[index]);
        pt.lines = fitter_.fit(resolve(*item), item->font, item->fit, pt.textRect.width(), 0).lines;
    }
}

void LayoutRun::putOnPage(Measured& m, double y) {
    auto& page = out_.pages.back();
    for (auto& item : m.items) {
        std::visit(
            [y](auto& p) {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, PlacedLine>) {
                    p.from.ry() += y;
                    p.to.ry() += y;
                } else if constexpr (std::is_same_v<T, PlacedText>) {
                    p.rect.translate(0, y);
                    p.textRect.translate(0, y);
                } else {
                    p.rect.translate(0, y);
                }
            },
            item);
        page.items.push_back(std::move(item));
    }
}

void LayoutRun::placeFixed(Band* band) {
    if (!band) return;
    auto m = measure(*band, true);
    if (!m) return;
    if (y_ + m->height > bodyBottom_ + kSlack)
        throw ReportError(QStringLiteral("Смуга висотою %1 мм не вміщується на сторінці").arg(m->height / kUnitsPerMm, 0, 'f', 1));
    putOnPage(*m, y_);
    y_ += m->height;
}

void LayoutRun::startPage() {
    out_.pages.emplace_back();
    ctx_.pageNumber = int(out_.pages.size());
    y_ = report_.topMargin * kUnitsPerMm;
    pageHasContent_ = false;
    if (ctx_.pageNumber > 1 || report_.pageHeaderOnFirstPage) placeFixed(report_.findBand(BandKind::PageHeader));
    if (ctx_.pageNumber == 1 && report_.findBand(BandKind::Title)) {
        const double before = y_;
        placeFixed(report_.findBand(BandKind::Title));
        pageHasContent_ = y_ > before;
    }
    placeFixed(report_.findBand(BandKind::ColumnHeader));
}

void LayoutRun::closePage(bool last) {
    Band* footer = report_.findBand(BandKind::PageFooter);
    if (!footer || (last && !report_.pageFooterOnLastPage)) return;
    // The footer belongs to the rows already on the page, not to the row that did not fit.
    const PrintContext saved = ctx_;
    ctx_.recordNumber = printedRecord_;
    ctx_.row = printedRow_;
    auto m = measure(*footer, true);
    ctx_ = saved;
    if (!m) return;
    putOnPage(*m, pageHeight_ - report_.bottomMargin * kUnitsPerMm - m->height);
}

void LayoutRun::placeBody(Band* band) {
    if (!band) return;
    if (band->startNewPage && pageHasContent_) {
        closePage(false);
        startPage();
    }
    auto m = measure(*band, true);
    if (!m) return;
    if (y_ + m->height > bodyBottom_ + kSlack && pageHasContent_) {
        closePage(false);
        startPage();
        refreshPageNumbers(*m);
    }
    if (y_ + m->height > bodyBottom_ + kSlack)
        throw ReportError(QStringLiteral("Смуга висотою %1 мм не вміщується на сторінці").arg(m->height / kUnitsPerMm, 0, 'f', 1));
    putOnPage(*m, y_);
    y_ += m->height;
    pageHasContent_ = true;
    printedRecord_ = ctx_.recordNumber;
    printedRow_ = ctx_.row;
}

int LayoutRun::fontIndex(const QFont& font) {
    auto& fonts = out_.fonts;
    for (size_t i = fonts.size(); i-- > 0;)
        if (fonts[i] == font) return int(i);
    fonts.push_back(font);
    return int(fonts.size() - 1);
}

void LayoutRun::accumulate(int row) {
    for (auto& [item, s] : sums_) {
        const QVariant v = src_->value(row, s.field);
        if (!v.isValid() || v.isNull()) continue;
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) continue;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw ReportError(QStringLiteral("Поле \"%1\" має нечислове значення \"%2\" у записі %3")
                                  .arg(item->text, v.toString().left(40))
                                  .arg(row + 1));
        s.total += d;
    }
}

void LayoutRun::resetSums(int level) {
    for (auto& [item, s] : sums_)
        if (s.resetLevel >= level) s.total = 0;
}

LaidOutReport LayoutRun::run() {
    out_.pageSizeMm = report_.pageSizeMm();
    pageHeight_ = out_.pageSizeMm.height() * kUnitsPerMm;
    left_ = report_.leftMargin * kUnitsPerMm;
    if (report_.bandWidthMm() <= 0 || report_.topMargin + report_.bottomMargin >= out_.pageSizeMm.height())
        throw ReportError(QStringLiteral("Поля сторінки не залишають місця для друку"));
    today_ = kv::text::dateText(QDate::currentDate());

    const auto& groups = report_.groups();
    static const BandKind kPlain[] = {BandKind::Title, BandKind::PageHeader, BandKind::ColumnHeader,
                                      BandKind::Detail, BandKind::Summary, BandKind::PageFooter};
    for (BandKind k : kPlain) collect(report_.findBand(k));
    std::vector<int> groupFields;
    for (const auto& g : groups) {
        collect(g->findHeader());
        collect(g->findFooter());
        if (!src_) throw ReportError(QStringLiteral("Звіт не має джерела даних для групи \"%1\"").arg(g->field()));
        const int f = src_->fieldIndex(g->field());
        if (f < 0) throw ReportError(QStringLiteral("Поле \"%1\" не знайдено").arg(g->field()));
        groupFields.push_back(f);
    }

    const int rows = src_ ? std::max(0, src_->rowCount()) : 0;
    if (rows == 0 && !report_.printIfEmpty) return std::move(out_);
    ctx_.recordCount = rows;
    ctx_.source = src_;
    ctx_.row = rows > 0 ? 0 : -1;
    printedRow_ = ctx_.row;

    // Room kept for the page footer: its height as it stands before the run.
    double footerRoom = 0;
    if (Band* footer = report_.findBand(BandKind::PageFooter))
        if (auto m = measure(*footer, false)) footerRoom = m->height;
    bodyBottom_ = pageHeight_ - report_.bottomMargin * kUnitsPerMm - footerRoom;

    startPage();
    Band* detail = report_.findBand(BandKind::Detail);
    std::vector<QVariant> keys(groups.size());
    for (int row = 0; row < rows; ++row) {
        int breakLevel = -1;
        for (size_t g = 0; g < groups.size(); ++g) {
            QVariant key = src_->value(row, groupFields[g]);
            if (row == 0 || key != keys[g]) {
                if (breakLevel < 0) breakLevel = int(g);
            }
            keys[g] = std::move(key);
        }
        if (breakLevel >= 0) {
            if (row > 0)
                for (int g = int(groups.size()) - 1; g >= breakLevel; --g) placeBody(groups[size_t(g)]->findFooter());
            resetSums(breakLevel);
        }
        ctx_.row = row;
        ctx_.recordNumber = row + 1;
        if (breakLevel >= 0)
            for (size_t g = size_t(breakLevel); g < groups.size(); ++g) placeBody(groups[g]->findHeader());
        accumulate(row);
        placeBody(detail);
    }
    if (rows > 0)
        for (int g = int(groups.size()) - 1; g >= 0; --g) placeBody(groups[size_t(g)]->findFooter());
    placeBody(report_.findBand(BandKind::Summary));
    closePage(true);
    return std::move(out_);
}

} // namespace

QStringList LaidOutReport::pageText(int page) const {
    QStringList out;
    if (page < 0 || size_t(page) >= pages.size()) return out;
    std::vector<const PlacedText*> texts;
    for (const auto& item : pages[size_t(page)].items)
        if (const auto* t = std::get_if<PlacedText>(&item)) texts.push_back(t);
    std::stable_sort(texts.begin(), texts.end(), [](const PlacedText* a, const PlacedText* b) {
        return a->rect.top() != b->rect.top() ? a->rect.top() < b->rect.top() : a->rect.left() < b->rect.left();
    });
    for (const auto* t : texts) out << t->lines;
    return out;
}

LaidOutReport layoutReport(Report& report) {
    if (report.beforePrint) report.beforePrint(report);
    return LayoutRun(report).run();
}

} // namespace kv::report
