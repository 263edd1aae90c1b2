#pragma once
// The four forms of the general order: a title with the authority and the totals, a table of
// counts per institution or per district, the column sums and the signature lines.

#include "platform/report/data_source.h"
#include "platform/report/report.h"
#include "reports/stats/PreStatistic.h"
#include "reports/stats/statistics.h"

#include <memory>

class QWidget;

namespace kv::reports::stats {

class TStatisticForm {
public:
    explicit TStatisticForm(StatKind kind);
    virtual ~TStatisticForm() = default;
    TStatisticForm(const TStatisticForm&) = delete;
    TStatisticForm& operator=(const TStatisticForm&) = delete;

    // Counts and fills the form, ready to preview. A failing query leaves the counts empty and
    // its message in `error`; the texts from the dialog are filled all the same.
    void Fill(kv::db::Database& db, const QString& regionId, const QString& districtId, const PreStatisticValues& pre,
              const QDate& today = QDate::currentDate());

    StatKind kind() const { return kind_; }
    const StatData& data() const { return data_; }
    const QString& error() const { return error_; }
    kv::report::Report& report() { return report_; }

protected:
    // Fills with the data module's database, shows a failure in a plain box, then the preview.
    void Show(const QString& regionId, const QString& districtId, const PreStatisticValues& pre, QWidget* parent);

private:
    void build();
    void setText(const char* name, const QString& text);

    StatKind kind_;
    kv::report::Report report_;
    kv::report::RecordDataSource source_;
    StatData data_;
    QString error_;
};

// Institutions of one district.
class TfrmDistrict : public TStatisticForm {
public:
    TfrmDistrict() : TStatisticForm(StatKind::District) {}
    void ShowReport(const QString& regionId, const QString& districtId, const PreStatisticValues& pre,
                    QWidget* parent = nullptr) {
        Show(regionId, districtId, pre, parent);
    }
};

// Institutions of the region outside every district.
class TfrmRegionRegion : public TStatisticForm {
public:
    TfrmRegionRegion() : TStatisticForm(StatKind::RegionRegion) {}
    void ShowReport(const QString& regionId, const PreStatisticValues& pre, QWidget* parent = nullptr) {
        Show(regionId, {}, pre, parent);
    }
};

// The districts of the region.
class TfrmRegionDistr : public TStatisticForm {
public:
    TfrmRegionDistr() : TStatisticForm(StatKind::RegionDistr) {}
    void ShowReport(const QString& regionId, const PreStatisticValues& pre, QWidget* parent = nullptr) {
        Show(regionId, {}, pre, parent);
    }
};

// Vocational schools of the region.
class TfrmPtuStatist : public TStatisticForm {
public:
    TfrmPtuStatist() : TStatisticForm(StatKind::Ptu) {}
    void ShowReport(const QString& regionId, const PreStatisticValues& pre, QWidget* parent = nullptr) {
        Show(regionId, {}, pre, parent);
    }
};

} // namespace kv::reports::stats
