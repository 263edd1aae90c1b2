/*
 * Counts the persons in an institution's requests by faculty and document kind for a period and
 * lays the counts out as a table with totals. Fill runs collectBlanks, which reads the database
 * into plain data, and then build, which makes a new report and row source from that data. The
 * list of columns drives everything: the cells of each row, the column totals, the source fields
 * and the printed cells all use the same index. ShowReport wraps this with a wait cursor, an error
 * message and the preview.
 */
#include "reports/stats/blankreport.h"

#include "core/dmudata.h"
#include "platform/report/preview_dialog.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "reports/stats/reportfont.h"

#include <QGuiApplication>
#include <QSqlQuery>
#include <map>
#include <tuple>

namespace kv::reports::stats {

using namespace kv::report;

// The table is indexed by kind minus one, so kind 3 reads entry 2, "КР9". The upper limit of 14
// must match the table's length; a kind outside it uses the dictionary's name.
QString OkrShortNames(int okr, const QString& dictionaryName) {
    static const char* const kNames[] = {"Св", "Ат", "КР9", "КР11", "МС", "Б", "С", "М", "", "", "Ст", "Уч", "РК", "ПРК"};
    if (okr >= 1 && okr <= 14) return QString::fromUtf8(kNames[okr - 1]);
    return dictionaryName;
}

// Tells whether a person's class belongs in this column. Distinguished takes whatever is not "0",
// an empty class included, so with Ordinary beside it each person falls into exactly one of the
// two.
bool BlankColumn::takes(const QString& dp) const {
    switch (counts) {
    case Counts::Ordinary: return dp == QLatin1String("0");
    case Counts::First: return dp == QLatin1String("1");
    case Counts::Second: return dp == QLatin1String("2");
    case Counts::Distinguished: return dp != QLatin1String("0");
    case Counts::Every: return true;
    }
    return false;
}

// Expands each kind into its columns: three for kind 2, one for 11 and 12, two for the rest. Kinds
// 1, 2 and 11 thus give Св, СвВ, Ат, АтЗ, АтС and Ст, six columns in all.
std::vector<BlankColumn> blankColumns(const std::vector<std::pair<int, QString>>& types) {
    using C = BlankColumn::Counts;
    std::vector<BlankColumn> out;
    for (const auto& [okr, dictName] : types) {
        const QString name = OkrShortNames(okr, dictName);
        if (okr == 2) {
            out.push_back({okr, name, C::Ordinary});
            out.push_back({okr, name + QStringLiteral("З"), C::First});
            out.push_back({okr, name + QStringLiteral("С"), C::Second});
        } else if (okr == 11 || okr == 12) {
            // The editor stores the class of an ID card as "3" or "4": the one column takes them all.
            out.push_back({okr, name, C::Every});
        } else {
            out.push_back({okr, name, C::Ordinary});
            out.push_back({okr, name + QStringLiteral("В"), C::Distinguished});
        }
    }
    return out;
}

// Reads names, columns and counts with separate queries and joins them in memory, so faculties and
// kinds without persons in the period still appear, with zeros.
BlankData collectBlanks(kv::db::Database& db, int schoolId, const QDate& dateFrom, const QDate& dateTo) {
    const kv::db::Params school{{QStringLiteral("School_ID"), schoolId}};
    BlankData d;
    d.schoolName = db.scalar(QStringLiteral("SELECT NName FROM School WHERE School_ID=:School_ID AND History='0'"), school)
                       .toString();

    // Each faculty by its current row, so an older version of it makes no second row.
    QSqlQuery fac = db.exec(QStringLiteral("SELECT DISTINCT F.Fname AS FName, R.Faculty_ID AS Faculty_ID "
                                           "FROM Request R LEFT JOIN Faculty F ON F.School_ID=R.School_ID "
                                           "AND F.Faculty_ID=R.Faculty_ID AND F.History='0' "
                                           "WHERE R.School_ID=:School_ID AND R.History='0' "
                                           "ORDER BY FName COLLATE CP1251, Faculty_ID"),
                            school);
    while (fac.next()) d.rows.push_back({fac.value(1).toString(), fac.value(0).toString(), {}, 0});
    // Reached when the institution has no current request. One row with the institution's name and
    // no faculty identifier keeps the table from being empty.
    if (d.rows.empty()) {
        QSqlQuery one = db.exec(QStringLiteral("SELECT NName As FName, '' AS Faculty_ID, School_ID FROM School "
                                               "WHERE School_ID=:School_ID AND History='0'"),
                                school);
        while (one.next()) d.rows.push_back({QString(), one.value(0).toString(), {}, 0});
    }

    // The kinds come from all requests of the institution, without the period or history
    // conditions used for the counts, so a column can be present and total zero.
    std::vector<std::pair<int, QString>> types;
    QSqlQuery blank = db.exec(QStringLiteral("SELECT O.Short_Name, O.Okr_ID FROM Okr O "
                                             "WHERE O.Okr_ID IN (SELECT Okr FROM Request WHERE School_ID=:School_ID) "
                                             "ORDER BY O.Okr_ID"),
                              school);
    while (blank.next()) types.emplace_back(blank.value(1).toInt(), blank.value(0).toString());
    d.columns = blankColumns(types);

    // One result row per kind, class and faculty. Cancelled requests and persons are left out, and
    // BETWEEN includes both the first and the last day.
    QSqlQuery counts = db.exec(QStringLiteral("SELECT R.Okr, A.Dp_Class, R.Faculty_ID, COUNT(*) "
                                              "FROM Request R JOIN Anketa A ON A.Request_ID=R.Request_ID "
                                              "AND A.History='0' AND A.Oper<>'2' "
                                              "WHERE R.School_ID=:School_ID AND R.History='0' AND R.Oper<>'2' "
                                              "AND R.Certificated BETWEEN :DateFrom AND :DateTo "
                                              "GROUP BY R.Okr, A.Dp_Class, R.Faculty_ID"),
                               {school[0], {QStringLiteral("DateFrom"), dateFrom}, {QStringLiteral("DateTo"), dateTo}});
    struct Group {
        int okr;
        QString dp, faculty;
        int n;
    };
    std::vector<Group> groups;
    // The class is trimmed because takes() compares it exactly, and padding from the database
    // would make "0 " differ from "0". A null faculty becomes an empty string, the same as in the
    // rows read above, so the two match.
    while (counts.next())
        groups.push_back({counts.value(0).toInt(), counts.value(1).toString().trimmed(), counts.value(2).toString(),
                          counts.value(3).toInt()});

    d.columnTotals.assign(d.columns.size(), 0);
    // Spreads the groups over the table. A group of 7 with kind 2 and class "1" adds 7 to the АтЗ
    // cell of its faculty's row.
    for (BlankRow& row : d.rows) {
        row.cells.assign(d.columns.size(), 0);
        for (const Group& g : groups) {
            if (g.faculty != row.facultyId) continue;
            for (size_t c = 0; c < d.columns.size(); ++c)
                if (d.columns[c].okr == g.okr && d.columns[c].takes(g.dp)) row.cells[c] += g.n;
        }
        // All totals are summed from the cells and not from the groups, so the row totals and the
        // column totals both add up to the same grand total.
        for (size_t c = 0; c < d.columns.size(); ++c) {
            row.total += row.cells[c];
            d.columnTotals[c] += row.cells[c];
        }
        d.grandTotal += row.total;
    }
    return d;
}

// An empty report from the start means report_ is not null even before the first Fill.
TfrmBlankReport::TfrmBlankReport() : report_(std::make_unique<Report>()) {}

namespace {
// Common look of the table cells. A created cell gets only two of the four border sides, whereas
// the fixed header cells get all of them; the cells touch each other, so full frames would draw
// the shared edges twice.
TextItem& frameCell(TextItem& t, double pt, bool createdCell) {
    t.font = arialFont(pt);
    t.alignment = Qt::AlignCenter;
    t.fit = TextFit::Shrink;
    t.frame = createdCell ? Frame{false, false, true, true} : Frame::all();
    return t;
}
// Converts design units to the report's millimetres; the heights and offsets of the table are
// given in these units.
constexpr double px(double units) { return units * kDesignPixelMm; }
} // namespace

// Starts from a new report each time, because the number of columns depends on the data. The old
// report is dropped before source_ is replaced, so no report is left pointing at a deleted source.
void TfrmBlankReport::build(const QDate& dateFrom, const QDate& dateTo) {
    report_ = std::make_unique<Report>();
    Report& r = *report_;
    r.title = QStringLiteral("Звіт по бланках");
    r.font = arialFont(10);
    r.printIfEmpty = true;

    // Field names C0, C1 and so on carry the column index; the detail cells below ask for the same
    // names. The order of name, counts and total must match the values appended for each row.
    QStringList fields{QStringLiteral("FName")};
    for (size_t c = 0; c < data_.columns.size(); ++c) fields << QStringLiteral("C%1").arg(c);
    fields << QStringLiteral("Total");
    source_ = std::make_unique<RecordDataSource>(fields);
    for (const BlankRow& row : data_.rows) {
        QVariantList v{row.name};
        for (int n : row.cells) v << n;
        v << row.total;
        source_->appendRow(v);
    }
    r.setDataSource(source_.get());

    const double w = r.bandWidthMm();
    const int n = int(data_.columns.size());
    cell_ = kBlankCellMm;
    // The cells are placed from the right edge, n columns and one for the total, and the faculty
    // column gets what is left. With 6 columns it gets the width minus 7 cells.
    x0_ = w - cell_ * (n + 1);
    // With many columns the faculty name would become too narrow, so it is held at its least width
    // and the cells share the rest. In both cases x0_ plus n + 1 cells equals the band width.
    if (x0_ < kLeastFacultyMm) {
        cell_ = (w - kLeastFacultyMm) / (n + 1);
        x0_ = kLeastFacultyMm;
    }
    const double totalLeft = x0_ + cell_ * n;

    Band& title = r.band(BandKind::Title);
    TextItem& big = title.addLabel(QStringLiteral("Звіт по бланках"), 0, 0, w, 0);
    big.font = arialFont(16, true);
    big.alignment = Qt::AlignHCenter;
    TextItem& name = title.addLabel(data_.schoolName, 0, 10, w, 0);
    name.font = arialFont(11, true);
    name.alignment = Qt::AlignHCenter;
    TextItem& period = title.addLabel(QStringLiteral("За період з %1 по %2")
                                          .arg(kv::text::dateText(dateFrom), kv::text::dateText(dateTo)),
                                      0, 17, w, 0);
    period.alignment = Qt::AlignHCenter;
    title.height = 26;

    // The header has two levels of 21 and 18 units. The faculty caption spans both, 39 in all,
    // while "Бланки" covers the upper level above all counts and the total.
    Band& head = r.band(BandKind::ColumnHeader);
    frameCell(head.addLabel(QStringLiteral("Факультет"), 0, 0, x0_, px(39)), 10, false).name = QStringLiteral("labelFaculty");
    frameCell(head.addLabel(QStringLiteral("Бланки"), x0_, 0, cell_ * (n + 1), px(21)), 10, false).name =
        QStringLiteral("labelBlanks");
    frameCell(head.addLabel(QStringLiteral("Разом"), totalLeft, px(21), cell_, px(18)), 8, true).name =
        QStringLiteral("labelTotalFac");
    head.height = px(39);

    Band& detail = r.band(BandKind::Detail);
    TextItem& faculty = detail.addField(QStringLiteral("FName"), 0, 0, x0_, px(54));
    faculty.name = QStringLiteral("txtFaculty");
    faculty.font = arialFont(9);
    faculty.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    faculty.frame = Frame{true, false, true, true};
    faculty.growWithBand = true;
    detail.height = px(54);

    Band& summary = r.band(BandKind::Summary);
    TextItem& totalLabel = frameCell(summary.addLabel(QStringLiteral("Разом"), 0, 0, x0_, px(18)), 10, false);
    totalLabel.name = QStringLiteral("labelTotalFaculty");
    totalLabel.frame = Frame{true, false, true, true};
    totalLabel.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    summary.height = px(18);

    // Each pass places the caption, the count field and the column total at the same left edge,
    // which keeps the three bands aligned. The totals are printed as ready text because
    // collectBlanks has already summed them.
    for (int c = 0; c < n; ++c) {
        const double left = x0_ + cell_ * c;
        frameCell(head.addLabel(data_.columns[size_t(c)].caption, left, px(21), cell_, px(18)), 8, true);
        frameCell(detail.addField(QStringLiteral("C%1").arg(c), left, 0, cell_, px(54)), 9, true).growWithBand = true;
        frameCell(summary.addLabel(QString::number(data_.columnTotals[size_t(c)]), left, 0, cell_, px(18)), 9, true);
    }
    frameCell(detail.addField(QStringLiteral("Total"), totalLeft, 0, cell_, px(54)), 9, true).growWithBand = true;
    frameCell(summary.addLabel(QString::number(data_.grandTotal), totalLeft, 0, cell_, px(18)), 9, true);

    Band& footer = r.band(BandKind::PageFooter);
    footer.height = 8;
    footer.addSystem(SystemData::PageNumber, kPageNumberEn, w - 40, 2, 40).alignment = Qt::AlignRight;
}

// The data is assigned only after collectBlanks returns, so if a query throws, the previous data
// and report remain as they were.
void TfrmBlankReport::Fill(kv::db::Database& db, int schoolId, const QDate& dateFrom, const QDate& dateTo) {
    data_ = collectBlanks(db, schoolId, dateFrom, dateTo);
    build(dateFrom, dateTo);
}

void TfrmBlankReport::ShowReport(int schoolId, const QDate& dateFrom, const QDate& dateTo, QWidget* parent) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Fill(kv::core::RequireDataModule().dbKVELOR, schoolId, dateFrom, dateTo);
    } catch (const kv::KvError& e) {
        // The wait cursor is taken off before the message opens, so the user does not meet a busy
        // cursor over a dialog that needs an answer. The normal path does the same before the
        // preview.
        QGuiApplication::restoreOverrideCursor();
        kv::sys::showError(parent, e.message());
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    showPreview(*report_, parent);
}

} // namespace kv::reports::stats
