#pragma once
// The blank-forms report of one institution for a period: per faculty, how many forms of each
// document type its requests ask for, split by distinction, with row and column totals. The
// columns follow the document types the institution's requests use.

#include "platform/db/database.h"
#include "platform/report/data_source.h"
#include "platform/report/report.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

class QWidget;

namespace kv::reports::stats {

// The short caption of a document type; types without an entry take `dictionaryName`.
QString OkrShortNames(int okr, const QString& dictionaryName = {});

struct BlankColumn {
    enum class Counts { Ordinary, First, Second, Distinguished, Every };   // Dp_Class '0', '1', '2', not '0', any
    int okr = 0;
    QString caption;
    Counts counts = Counts::Ordinary;

    bool takes(const QString& dpClass) const;
};

// The columns of the document types found, in their order: type 2 gets three, the ID cards (11,
// 12) one that counts every class, every other type two.
std::vector<BlankColumn> blankColumns(const std::vector<std::pair<int, QString>>& types);

struct BlankRow {
    QString facultyId;          // empty for requests without a faculty
    QString name;
    std::vector<int> cells;     // one per column
    int total = 0;
};

struct BlankData {
    QString schoolName;
    std::vector<BlankColumn> columns;
    std::vector<BlankRow> rows;
    std::vector<int> columnTotals;
    int grandTotal = 0;
};

// Throws KvError with the engine's message.
BlankData collectBlanks(kv::db::Database& db, int schoolId, const QDate& dateFrom, const QDate& dateTo);

// Cell geometry, millimetres: a 46-pixel cell, narrowed evenly when the columns would crowd the
// faculty column below its least width.
inline constexpr double kDesignPixelMm = 25.4 / 96.0;
inline constexpr double kBlankCellMm = 46 * kDesignPixelMm;
inline constexpr double kLeastFacultyMm = 40;

class TfrmBlankReport {
public:
    TfrmBlankReport();

    // Counts, lays the columns out and fills the report. Throws KvError.
    void Fill(kv::db::Database& db, int schoolId, const QDate& dateFrom, const QDate& dateTo);
    // Fills with the data module's database and previews; a failure shows its error and no report.
    void ShowReport(int schoolId, const QDate& dateFrom, const QDate& dateTo, QWidget* parent = nullptr);

    kv::report::Report& report() { return *report_; }
    const BlankData& data() const { return data_; }
    double cellWidth() const { return cell_; }
    double x0() const { return x0_; }

private:
    void build(const QDate& dateFrom, const QDate& dateTo);

    std::unique_ptr<kv::report::Report> report_;
    std::unique_ptr<kv::report::RecordDataSource> source_;
    BlankData data_;
    double cell_ = kBlankCellMm, x0_ = 0;
};

} // namespace kv::reports::stats
