/*
 * Lays out a printable order form once and can fill it repeatedly. The constructor takes the
 * source's columns from countFields, and build creates the bands, leaving named empty labels where
 * texts and sums belong. Fill writes those labels through setText and loads the table rows into
 * source_ by position. The field list thus ties together the source's columns, the detail cells
 * and the names of the sum labels. Show runs Fill under the wait cursor, reports an error and
 * opens the preview.
 */
#include "reports/stats/frmStatistic.h"

#include "core/dmudata.h"
#include "platform/report/preview_dialog.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "reports/stats/reportfont.h"

#include <QApplication>
#include <QGuiApplication>

namespace kv::reports::stats {

using namespace kv::report;

namespace {

struct FormTexts {
    QString authority, purpose, nameColumn, firstGroup;
    QStringList attachments;
    QString head, accountant;
};

const QString kRegionAuthority = QStringLiteral("обласного управління освіти і науки");
const QString kGeneralPurpose =
    QStringLiteral("на виготовлення документів про освіту для загальноосвітніх навчальних закладів");
const QString kBaseGroup = QStringLiteral("Свідотцтво про базову загальну середню освіту");
const QString kDiskette = QStringLiteral("база даних (на дискеті 3,5\");");

// A district has a full set of its own. The other kinds start from the region's set and replace
// what differs: RegionDistr the name column, Ptu the purpose and the first group, while
// RegionRegion keeps the set as it is.
FormTexts textsOf(StatKind k) {
    if (k == StatKind::District)
        return {QStringLiteral("районного (міського) відділу освіти і науки"),
                kGeneralPurpose,
                QStringLiteral("Назва навчального закладу"),
                kBaseGroup,
                {QStringLiteral("Додаток: зразки підписів і печаток всіх керівників навчальних закладів даного району"),
                 kDiskette},
                QStringLiteral("Начальник районого (міського) відділу освіти і науки    ______________"),
                QStringLiteral("Головний бухгалтер районого (міського) відділу освіти і науки    ______________")};
    FormTexts t{kRegionAuthority,
                kGeneralPurpose,
                QStringLiteral("Назва навчального закладу"),
                kBaseGroup,
                {QStringLiteral("Додаток: зразки підписів і печаток всіх керівників навчальних закладів даного регіону"),
                 kDiskette, QStringLiteral("копії загальних замовленнь районих (міських) відділів освіти і науки.")},
                QStringLiteral("Начальник обласного управління освіти і науки    _______________"),
                QStringLiteral("Головний бухгалтер обласного управління освіти і науки    _______________")};
    if (k == StatKind::RegionDistr) t.nameColumn = QStringLiteral("Назва районного відділу освіти");
    if (k == StatKind::Ptu) {
        t.purpose = QStringLiteral("на виготовлення документів про освіту для професійно-технічних навчальних закладів");
        t.firstGroup = QStringLiteral("Дипломи кваліфікованого робітника");
    }
    return t;
}

// The count columns, left to right: field, or empty for the printed-empty "додатків до них".
QStringList countFields(StatKind k) {
    // The header in build relies on this order: fields 0 to 3 stand under the first group and 4 to
    // 8 under the second. Positions 3 and 8 must therefore be kept although they have no field.
    QStringList f{QStringLiteral("BaseCount"), QStringLiteral("BaseZagalni"), QStringLiteral("BaseVidznaka"), QString(),
                  QStringLiteral("FullCount"), QStringLiteral("FullZagalni"), QStringLiteral("FullSilver"),
                  QStringLiteral("FullGold"),  QString()};
    // Has to stay last, because columnsOf puts the wide column at the end and Fill appends krCount
    // after the other values.
    if (k == StatKind::Ptu) f << QStringLiteral("KRCount");
    return f;
}

QString nameField(StatKind k) { return k == StatKind::RegionDistr ? QStringLiteral("District_Name") : QStringLiteral("Nname"); }

constexpr double kNumWidth = 10, kCountWidth = 12, kKrWidth = 22;

struct Columns {
    std::vector<double> left, width;   // number, name, then every count column
};

// The name column takes what the fixed widths leave. On a band of 190 mm that is 190 - 10 - 9 * 12
// = 72, and for Ptu 72 - 22 = 50. The count of 9 must equal the length of countFields without
// KRCount, since build finds field i at index 2 + i.
Columns columnsOf(StatKind k, double bandWidth) {
    const int counts = 9;
    const double kr = k == StatKind::Ptu ? kKrWidth : 0;
    Columns c;
    c.left = {0, kNumWidth};
    c.width = {kNumWidth, bandWidth - kNumWidth - counts * kCountWidth - kr};
    double x = kNumWidth + c.width[1];
    for (int i = 0; i < counts; ++i, x += kCountWidth) {
        c.left.push_back(x);
        c.width.push_back(kCountWidth);
    }
    if (kr > 0) {
        c.left.push_back(x);
        c.width.push_back(kr);
    }
    return c;
}

TextItem& cell(Band& band, const QString& text, double left, double top, double width, double height, double pt,
               bool bold = false) {
    TextItem& t = band.addLabel(text, left, top, width, height);
    t.font = arialFont(pt, bold);
    t.frame = Frame::all();
    t.alignment = Qt::AlignCenter;
    t.fit = TextFit::Shrink;
    return t;
}

QString number(int n) { return QString::number(n); }

} // namespace

// Blank columns are left out, so the source has nine fields: Num, the name and seven counts, with
// KRCount as a tenth for Ptu. kind_ and source_ are both initialised by the time build uses them.
TStatisticForm::TStatisticForm(StatKind kind)
    : kind_(kind),
      source_(QStringList{QStringLiteral("Num"), nameField(kind)} + [&] {
          QStringList f;
          for (const QString& s : countFields(kind))
              if (!s.isEmpty()) f << s;
          return f;
      }()) {
    build();
}

void TStatisticForm::build() {
    Report& r = report_;
    r.title = QStringLiteral("Загальне замовлення");
    r.font = arialFont(10);
    // A form without rows must still come out, since Show opens the preview after a failed query
    // too.
    r.printIfEmpty = true;
    r.setDataSource(&source_);
    const double w = r.bandWidthMm();
    const FormTexts t = textsOf(kind_);

    Band& title = r.band(BandKind::Title);
    auto centred = [&](const QString& text, double top, double pt, bool bold, const char* name = nullptr) -> TextItem& {
        TextItem& i = title.addLabel(text, 0, top, w, 0);
        i.font = arialFont(pt, bold);
        i.alignment = Qt::AlignHCenter | Qt::AlignTop;
        if (name) i.name = QLatin1String(name);
        return i;
    };
    centred(QStringLiteral("Загальне замовлення"), 0, 14, true);
    centred(t.authority, 8, 11, false);
    centred(t.purpose, 14, 11, false);
    centred(QString(), 22, 11, true, "labelManagment");
    TextItem& ask = title.addLabel(QString(), 0, 30, w, 0);
    ask.name = QStringLiteral("labelDocumCount");
    TextItem& split = title.addLabel(QString(), 0, 36, w, 0);
    split.name = QStringLiteral("labelBudjet");
    title.height = 44;

    const Columns c = columnsOf(kind_, w);
    const QStringList fields = countFields(kind_);
    Band& head = r.band(BandKind::ColumnHeader);
    // The three header rows share 34 mm: 6 for the common caption, 10 for the groups and 18 for
    // the column captions. The number and name cells span the full height.
    const double full = 34, row1 = 6, row2 = 10, row3 = full - row1 - row2;
    cell(head, QStringLiteral("№ з/п"), c.left[0], 0, c.width[0], full, 8, true);
    cell(head, t.nameColumn, c.left[1], 0, c.width[1], full, 8, true);
    const double countsLeft = c.left[2];
    const double countsRight = c.left.back() + c.width.back();
    cell(head, QStringLiteral("Кількість документів"), countsLeft, 0, countsRight - countsLeft, row1, 8, true);
    cell(head, t.firstGroup, c.left[2], row1, 4 * kCountWidth, row2, 8, true);
    // The first group covers four count columns, so this one begins at index 2 + 4 = 6 and covers
    // the remaining five of the nine.
    cell(head, QStringLiteral("Атестати про повну загальну середню освіту"), c.left[6], row1, 5 * kCountWidth, row2, 8, true);
    const QStringList captions{QStringLiteral("Всього"),         QStringLiteral("загальні"),
                               QStringLiteral("з відзнакою"),    QStringLiteral("додатків до них"),
                               QStringLiteral("Всього"),         QStringLiteral("загальні"),
                               QStringLiteral("Срібна медаль"), QStringLiteral("золота медаль"),
                               QStringLiteral("додатків до них")};
    for (int i = 0; i < captions.size(); ++i) cell(head, captions[i], c.left[2 + i], row1 + row2, kCountWidth, row3, 7);
    if (kind_ == StatKind::Ptu) {
        const size_t kr = c.left.size() - 1;
        cell(head, QStringLiteral("Свідоцтва про присвоєння (підвищення) робітничої кваліфікації"), c.left[kr], row1,
             c.width[kr], row2, 7, true);
        cell(head, QStringLiteral("Разом"), c.left[kr], row1 + row2, c.width[kr], row3, 7);
    }
    head.height = full;

    Band& detail = r.band(BandKind::Detail);
    detail.height = 5;
    // A column without a field gets an empty label instead, so its frame is still printed in the
    // row. growWithBand keeps the frames of a row equally high if the band becomes taller.
    auto dataCell = [&](const QString& field, size_t col, Qt::Alignment align) {
        TextItem& i = field.isEmpty() ? detail.addLabel(QString(), c.left[col], 0, c.width[col], 5)
                                      : detail.addField(field, c.left[col], 0, c.width[col], 5);
        i.font = arialFont(9);
        i.frame = Frame::all();
        i.growWithBand = true;
        i.alignment = align | Qt::AlignVCenter;
    };
    dataCell(QStringLiteral("Num"), 0, Qt::AlignHCenter);
    dataCell(nameField(kind_), 1, Qt::AlignLeft);
    for (int i = 0; i < fields.size(); ++i) dataCell(fields[i], size_t(2 + i), Qt::AlignHCenter);

    Band& sum = r.band(BandKind::Summary);
    TextItem& total = cell(sum, QStringLiteral("Разом"), c.left[0], 0, c.left[2], 6, 9, true);
    total.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    for (int i = 0; i < fields.size(); ++i) {
        TextItem& s = cell(sum, QString(), c.left[size_t(2 + i)], 0, c.width[size_t(2 + i)], 6, 9, true);
        // BaseCount gives sumBaseCount, the name Fill looks for. The blank columns keep an unnamed
        // empty cell.
        if (!fields[i].isEmpty()) s.name = QStringLiteral("sum") + fields[i];
    }
    // From here y runs down the band. With two attachments the signatures start at 12 + 2 * 6 + 6
    // = 30 and at 44, the date stands at 58, the last line at 66, and the band is 73 high; a third
    // attachment adds 6 to each.
    double y = 12;
    for (const QString& line : t.attachments) {
        sum.addLabel(line, 0, y, w, 0).font = arialFont(10);
        y += 6;
    }
    y += 6;
    // Moves the shared y on by 14 mm, so the order of the calls is the order on paper.
    auto signature = [&](const QString& line, const char* name) {
        sum.addLabel(line, 0, y, 135, 0).font = arialFont(10);
        TextItem& who = sum.addLabel(QString(), 140, y, w - 140, 0);
        who.name = QLatin1String(name);
        who.font = arialFont(10);
        TextItem& sign = sum.addLabel(QStringLiteral("(підпис)"), 105, y + 5, 30, 0);
        sign.font = arialFont(7);
        sign.alignment = Qt::AlignHCenter;
        y += 14;
    };
    signature(t.head, "labelMajor");
    signature(t.accountant, "labelBooh");
    sum.addLabel(QString(), 0, y, 60, 0).name = QStringLiteral("labelDate");
    y += 8;
    sum.addLabel(QStringLiteral("Відповідальний"), 0, y, 35, 0);
    sum.addLabel(QString(), 36, y, w - 36, 0).name = QStringLiteral("labelResp");
    sum.height = y + 7;
}

// Searches the title, then the summary, and stops at the first match. An unknown name is passed
// over silently, so a renamed label in build stays empty unless Fill is changed with it. Fill
// relies on this for sumKRCount, a label that exists in the Ptu form alone.
void TStatisticForm::setText(const char* name, const QString& text) {
    for (BandKind k : {BandKind::Title, BandKind::Summary})
        if (TextItem* t = report_.band(k).text(QLatin1String(name))) {
            t->text = text;
            return;
        }
}

void TStatisticForm::Fill(kv::db::Database& db, const QString& regionId, const QString& districtId,
                          const PreStatisticValues& pre, const QDate& today) {
    setText("labelManagment", pre.managment);
    setText("labelMajor", pre.major);
    setText("labelBooh", pre.boohg);
    setText("labelDate", today.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" р."));
    // The school year is named by the year in which the period ends: September 2023 to June 2024
    // prints 2024.
    const QString year = QString::number(pre.dateTo.year());

    error_.clear();
    // Cleared before the query, so that a failure after an earlier successful Fill does not leave
    // the old counts on the form.
    data_ = {};
    try {
        data_ = collectStatistics(db, {kind_, regionId, districtId, pre.dateFrom, pre.dateTo});
    } catch (const kv::KvError& e) {
        error_ = e.message();
    }
    // With two strings, arg replaces both markers in one pass and does not search the inserted
    // text for further markers.
    setText("labelDocumCount", QStringLiteral("просить виготовити %1 документів про освіту для випускників %2 навчального року")
                                   .arg(number(data_.docCount), year));
    setText("labelBudjet", QStringLiteral("згідно з поданим нижче списком (з них %1 за держзамовленням та %2 за контрактом).")
                               .arg(number(data_.budget), number(data_.contract)));
    setText("labelResp", pre.resp + QStringLiteral("   ") + pre.phone);

    source_.clear();
    int num = 0;
    for (const StatRow& row : data_.rows) {
        // Must follow the constructor's column order, as the values carry no names. The blank
        // columns have no place here, and numbering starts at 1.
        QVariantList v{++num, row.name, row.baseCount, row.baseZagalni, row.baseVidznaka,
                       row.fullCount, row.fullZagalni, row.fullSilver, row.fullGold};
        if (kind_ == StatKind::Ptu) v << row.krCount;
        source_.appendRow(v);
    }
    const StatRow& s = data_.totals;
    const std::pair<const char*, int> sums[] = {
        {"sumBaseCount", s.baseCount}, {"sumBaseZagalni", s.baseZagalni}, {"sumBaseVidznaka", s.baseVidznaka},
        {"sumFullCount", s.fullCount}, {"sumFullZagalni", s.fullZagalni}, {"sumFullSilver", s.fullSilver},
        {"sumFullGold", s.fullGold},   {"sumKRCount", s.krCount}};
    for (const auto& [name, value] : sums) setText(name, number(value));
}

void TStatisticForm::Show(const QString& regionId, const QString& districtId, const PreStatisticValues& pre, QWidget* parent) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // A failed query does not reach the handler below, because Fill keeps its message in
        // error_. The handler serves a KvError raised outside that part, including while the
        // database is being obtained.
        Fill(kv::core::RequireDataModule().dbKVELOR, regionId, districtId, pre);
    } catch (const kv::KvError& e) {
        error_ = e.message();
    }
    // Restored first, so that the message box and the preview appear with the normal cursor.
    QGuiApplication::restoreOverrideCursor();
    if (!error_.isEmpty()) kv::sys::showMessage(parent, kv::sys::MsgKind::Plain, error_);
    showPreview(report_, parent);
}

} // namespace kv::reports::stats
