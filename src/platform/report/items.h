#pragma once
// What a band holds: texts (static captions, data fields, sums, system data), memos whose lines
// are set at run time, lines and pictures. Positions and sizes are millimetres from the band's
// top left corner.

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace kv::report {

class Band;
class ReportDataSource;
class TextItem;

// What an event sees of the run: record numbers start at 1; 0 means no record has printed yet.
struct PrintContext {
    int recordNumber = 0;
    int recordCount = 0;
    int pageNumber = 0;
    int row = -1;                          // current row of the data source, -1 when there is none
    const ReportDataSource* source = nullptr;

    // The current row's value of a field; throws ReportError for an unknown field.
    QVariant value(const QString& field) const;
};

struct ItemPrint {
    TextItem& item;
    const PrintContext& context;
    QString text;                          // what will print; the event may change it
    bool print = true;                     // false hides the item this time
};

struct BandPrint {
    Band& band;
    const PrintContext& context;
    bool print = true;                     // false leaves the band out this time
};

using ItemEvent = std::function<void(ItemPrint&)>;
using BandEvent = std::function<void(BandPrint&)>;

struct Frame {
    bool left = false, top = false, right = false, bottom = false;
    double widthMm = 0.2;

    static Frame all() { return {true, true, true, true}; }
    bool any() const { return left || top || right || bottom; }
};

// A text never loses characters: Wrap breaks it into lines and makes the item (and its band)
// taller; Shrink lowers the font until the text fits the item, and wraps when even the smallest
// size does not.
enum class TextFit { Wrap, Shrink };

enum class TextSource { Static, Field, Sum, System };
enum class SystemData { PageNumber, Date, Title, RecordNumber, RecordCount };
// Group: the rows since the enclosing group began (the innermost group for a detail item);
// Report: every row so far.
enum class SumScope { Group, Report };

// The page-number captions the printouts use.
inline const QString kPageNumberUk = QStringLiteral("Сторінка ");
inline const QString kPageNumberRu = QStringLiteral("Стр. ");
inline const QString kPageNumberEn = QStringLiteral("Page ");

class ReportItem {
public:
    enum class Kind { Text, Line, Picture };
    virtual ~ReportItem() = default;
    virtual Kind kind() const = 0;

    QString name;
    double left = 0, top = 0, width = 0, height = 0;   // mm
    bool visible = true;
};

class TextItem : public ReportItem {
public:
    Kind kind() const override { return Kind::Text; }
    // The caption of a static text (a memo's lines joined).
    virtual QString staticText() const { return text; }

    TextSource source = TextSource::Static;
    QString text;                  // caption; field name for Field and Sum; prefix for System
    SystemData system = SystemData::PageNumber;
    SumScope scope = SumScope::Report;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    Frame frame;
    TextFit fit = TextFit::Wrap;
    bool growWithBand = false;     // stretch to the band's bottom, so framed cells of a row line up
    ItemEvent beforePrint;
};

// A memo prints its lines in order, one paragraph each.
class MemoItem : public TextItem {
public:
    QString staticText() const override { return lines.join(QLatin1Char('\n')); }
    QStringList lines;
};

// From (left, top) to (left + width, top + height).
class LineItem : public ReportItem {
public:
    Kind kind() const override { return Kind::Line; }
    double penMm = 0.2;
};

class PictureItem : public ReportItem {
public:
    Kind kind() const override { return Kind::Picture; }
    QImage image;
    bool keepAspect = true;
};

} // namespace kv::report
