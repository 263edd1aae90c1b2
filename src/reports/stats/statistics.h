#pragma once
// The counts of the general order: per institution (or per district) how many current, not
// cancelled questionnaires of current, not cancelled requests certificated in a period ask for each
// kind of document, and the order's header totals. One grouped query per report gives every count.

#include "platform/db/database.h"

#include <QDate>
#include <QString>
#include <vector>

namespace kv::reports::stats {

// The four forms of the general order.
enum class StatKind {
    District,       // general-education institutions of one district
    RegionRegion,   // general-education institutions of the region outside every district
    RegionDistr,    // the districts of the region
    Ptu,            // vocational schools of the region
};

struct StatRow {
    QString key;    // School_ID, or District_ID for the districts
    QString name;   // Nname, or District_Name
    int baseCount = 0, baseZagalni = 0, baseVidznaka = 0;
    int fullCount = 0, fullZagalni = 0, fullSilver = 0, fullGold = 0;
    int krCount = 0;   // vocational schools only
};

struct StatData {
    std::vector<StatRow> rows;   // in the order the report prints them
    int docCount = 0;            // header totals: all, state order (Payment '0'), contract ('1')
    int budget = 0;
    int contract = 0;
    StatRow totals;              // the column sums
};

struct StatQuery {
    StatKind kind = StatKind::District;
    QString regionId;
    QString districtId;          // District only
    QDate dateFrom, dateTo;      // inclusive both
};

// The one grouped query of a report: rows (RowKey, RowName, Okr, Dp_Class, Payment, Cnt, and for
// the districts whether the District table knows the district) in the order of the report's
// rows, with its bound parameters.
struct StatSql {
    QString text;
    kv::db::Params params;
};
StatSql statisticsSql(const StatQuery& query);

// Runs the grouped query and counts. Throws KvError with the engine's message.
StatData collectStatistics(kv::db::Database& db, const StatQuery& query);

} // namespace kv::reports::stats
